#pragma once
// The check's prompts as the window's modal dialogs.
#include <cstdint>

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
  // Most bytes of a body file the editor's Save Request puts in a file.
  void SetBodyLimit(std::uint64_t bytes) { bodyLimit_ = bytes; }

 private:
  QWidget* owner_;
  std::uint64_t bodyLimit_ = std::uint64_t{1} << 30;
};

}  // namespace halvorn
