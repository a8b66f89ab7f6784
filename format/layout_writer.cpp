/*
 * Carries out both rounds of a layout: until StartWriting, Copy only adds up bytes and lines;
 * after it, the same calls append text and depths. Both rounds go through Follow, so the room
 * reserved fits only when the caller repeats the same calls.
 */
#include "format/layout_writer.h"

#include <algorithm>
#include <utility>

namespace halvorn {

void TLayoutWriter::StartWriting() {
  text_.clear();
  text_.reserve(measured_);
  depths_ = TLineDepths();
  depths_.Reserve(lines_, deepest_);
  open_ = lastCR_ = false;
  nextDepth_.reset();
  writing_ = true;
}

void TLayoutWriter::Copy(std::string_view bytes) {
  if (writing_)
    text_.append(bytes);
  else
    measured_ += bytes.size();
  Follow(bytes);
}

void TLayoutWriter::Mark(std::uint32_t depth) {
  if (!open_) nextDepth_ = depth;
}

void TLayoutWriter::Break(std::uint32_t depth) {
  Copy("\n");
  nextDepth_ = depth;
}

void TLayoutWriter::Follow(std::string_view bytes) {
  for (const char c : bytes) {
    // In "a\r\nb" the LF begins no line, even when it comes in a later Copy than its CR.
    const bool joinsBreak = c == '\n' && lastCR_;
    lastCR_ = c == '\r';
    if (joinsBreak) continue;
    if (!open_) BeginLine();
    if (c == '\r' || c == '\n') open_ = false;
  }
}

void TLayoutWriter::BeginLine() {
  open_ = true;
  const std::optional<std::uint32_t> depth = std::exchange(nextDepth_, std::nullopt);
  if (!writing_) {
    ++lines_;
    if (depth) deepest_ = std::max(deepest_, *depth);
    return;
  }
  depths_.AddLine();
  if (depth) depths_.SetLast(*depth);
}

}  // namespace halvorn
