#pragma once
// The check's prompts as the window's modal dialogs.
#include "app/checkflow/check_prompts.h"

class QWidget;

namespace halvorn {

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
