#pragma once
// What the check asks the user, behind a small interface: the window answers
// with its dialogs, a test answers directly.
#include <optional>
#include <string>

#include "app/request_draft.h"
#include "app/urlcheck.h"

class QWidget;

namespace halvorn {

// Where credentials would go: the request's scheme, host and port, and the
// URL as typed (its user information may prefill the prompt).
struct TOrigin {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Text;     // "scheme://host:port", as the dialog names it
  std::string UrlText;  // as typed
};

class TCheckPrompts {
 public:
  virtual ~TCheckPrompts() = default;
  // The credentials to send to origin, starting from prefill; none when the
  // user cancels.
  virtual std::optional<TCredentials> AskCredentials(const TOrigin& origin, const TCredentials& prefill) = 0;
  // The request to send, edited from start (urlText for the lines the
  // transport adds); none when the user cancels.
  virtual std::optional<TRequestDraft> EditRequest(const TRequestDraft& start, const std::string& urlText) = 0;
  // Tells why nothing is sent.
  virtual void Refuse(const std::string& caption, const std::string& text) = 0;
};

// The prompts as the window's modal dialogs.
class TDialogPrompts : public TCheckPrompts {
 public:
  explicit TDialogPrompts(QWidget* owner) : owner_(owner) {}
  std::optional<TCredentials> AskCredentials(const TOrigin& origin, const TCredentials& prefill) override;
  std::optional<TRequestDraft> EditRequest(const TRequestDraft& start, const std::string& urlText) override;
  void Refuse(const std::string& caption, const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace halvorn
