#pragma once
// What the check asks the user, behind a small interface: the window answers
// with its dialogs, a test answers directly.
#include <optional>
#include <string>

#include "app/request_draft.h"
#include "app/urlcheck.h"

class QWidget;

namespace halvorn {

class TCheckPrompts {
 public:
  virtual ~TCheckPrompts() = default;
  // The credentials to send to origin (the dialog names its Text), starting
  // from prefill; none when the user cancels.
  virtual std::optional<TEnteredLogin> AskCredentials(const TOrigin& origin, const TEnteredLogin& prefill) = 0;
  // The request to send, edited from start (the URL for the lines the
  // transport adds); none when the user cancels.
  virtual std::optional<TRequestDraft> EditRequest(const TRequestDraft& start, const TUrl& url) = 0;
  // Tells why nothing is sent.
  virtual void Refuse(const std::string& caption, const std::string& text) = 0;
};

// The prompts as the window's modal dialogs.
class TDialogPrompts : public TCheckPrompts {
 public:
  explicit TDialogPrompts(QWidget* owner) : owner_(owner) {}
  std::optional<TEnteredLogin> AskCredentials(const TOrigin& origin, const TEnteredLogin& prefill) override;
  std::optional<TRequestDraft> EditRequest(const TRequestDraft& start, const TUrl& url) override;
  void Refuse(const std::string& caption, const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace halvorn
