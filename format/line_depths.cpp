/*
 * Keeps line depths in 16-bit entries and moves them all to 32-bit ones once a depth needs it. The
 * highest value of either width marks a line without a depth. wide_ tells which vector is in use,
 * and nothing turns it back.
 */
#include "format/line_depths.h"

#include <algorithm>

namespace halvorn {

void TLineDepths::Reserve(std::size_t lines, std::uint32_t deepest) {
  if (deepest >= kNone16) Widen();
  if (wide_)
    wideDepths_.reserve(lines);
  else
    depths_.reserve(lines);
}

void TLineDepths::Widen() {
  if (wide_) return;
  wideDepths_.reserve(std::max(depths_.capacity(), depths_.size()));
  for (const std::uint16_t d : depths_) wideDepths_.push_back(d == kNone16 ? kNone32 : d);
  depths_ = {};
  wide_ = true;
}

void TLineDepths::AddLine() {
  if (wide_)
    wideDepths_.push_back(kNone32);
  else
    depths_.push_back(kNone16);
}

void TLineDepths::SetLast(std::uint32_t depth) {
  if (Count() == 0) AddLine();
  // 65534 is the deepest a narrow entry can hold: 65535 would read back as no depth, so it already
  // widens.
  if (!wide_ && depth >= kNone16) Widen();
  if (wide_)
    wideDepths_.back() = depth;
  else
    depths_.back() = static_cast<std::uint16_t>(depth);
  max_ = std::max(max_, depth);
}

std::optional<std::uint32_t> TLineDepths::At(std::size_t line) const {
  if (line >= Count()) return std::nullopt;
  if (wide_) {
    if (wideDepths_[line] == kNone32) return std::nullopt;
    return wideDepths_[line];
  }
  if (depths_[line] == kNone16) return std::nullopt;
  return depths_[line];
}

std::size_t TLineDepths::IndentOf(std::size_t line) const {
  const std::optional<std::uint32_t> depth = At(line);
  return depth ? Indent(*depth) : 0;
}

}  // namespace halvorn
