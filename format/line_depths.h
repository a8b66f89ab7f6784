#pragma once
// The nesting depth of each line of a formatted text, by line number, and the
// indentation a view draws for it. Indentation is not part of the text: a
// deep document would otherwise hold far more blanks than bytes. It stops at
// kIndentCap levels; past it the true depth is still kept (for a gutter).
// Lines a formatter did not begin (inside a token or a text kept as sent)
// have no depth and no indentation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvorn {

class TLineDepths {
 public:
  static constexpr std::uint32_t kIndentCap = 32;
  static constexpr std::uint32_t kIndentWidth = 2;

  // Room for `lines` lines none deeper than `deepest`: 2 bytes a line while
  // depths fit, else 4.
  void Reserve(std::size_t lines, std::uint32_t deepest);
  // A new line, without a depth until SetLast gives it one.
  void AddLine();
  void SetLast(std::uint32_t depth);

  std::size_t Count() const { return wide_ ? wideDepths_.size() : depths_.size(); }
  bool Empty() const { return Count() == 0; }
  std::optional<std::uint32_t> At(std::size_t line) const;
  std::uint32_t Max() const { return max_; }
  // Blank columns drawn before line `line`.
  std::size_t IndentOf(std::size_t line) const;
  std::size_t MaxIndent() const { return Indent(max_); }
  std::size_t Footprint() const { return depths_.capacity() * 2 + wideDepths_.capacity() * 4; }

 private:
  static std::size_t Indent(std::uint32_t depth) {
    return static_cast<std::size_t>(depth < kIndentCap ? depth : kIndentCap) * kIndentWidth;
  }
  void Widen();

  static constexpr std::uint16_t kNone16 = UINT16_MAX;
  static constexpr std::uint32_t kNone32 = UINT32_MAX;
  bool wide_ = false;
  std::vector<std::uint16_t> depths_;      // while every depth is below kNone16
  std::vector<std::uint32_t> wideDepths_;  // after
  std::uint32_t max_ = 0;
};

}  // namespace halvorn
