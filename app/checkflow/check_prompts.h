#pragma once
// What the check asks the user, behind a small interface: the window answers
// with its dialogs, a test answers directly.
#include <optional>
#include <string>

#include "app/checkflow/url_field.h"
#include "format/editor_draft.h"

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

}  // namespace halvorn
