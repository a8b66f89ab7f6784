#pragma once
// The text a line view shows: the bytes as they came, their line index, and
// where each byte falls among the UTF-16 units of the text as Qt sees it
// (for screen readers and columns). No widgets: it is made ready on any
// thread (a large body's index is built off the GUI thread) and then handed
// to a view.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_index.h"

namespace halvorn {

struct TLineViewText {
  std::string Bytes;
  TLineIndex Index;

  // Takes the bytes over (no copy) and indexes them.
  static TLineViewText Prepare(std::string bytes);

  // Lines as shown: an empty text still has one (empty) line.
  std::size_t LineCount() const;
  std::string_view Line(std::size_t i) const;
  std::size_t LineStart(std::size_t i) const;
  std::size_t LineEnd(std::size_t i) const;    // before the line break
  std::size_t BreakEnd(std::size_t i) const;   // after it: the next line's start
  std::size_t LineOf(std::size_t offset) const;
  std::size_t Widest() const { return Index.Widest(); }  // bytes of the longest line

  // Byte offsets and UTF-16 offsets into the whole text.
  std::size_t UnitOf(std::size_t offset) const;
  std::size_t OffsetOfUnit(std::size_t unit) const;
  std::size_t UnitCount() const;

 private:
  // UTF-16 units before every kUnitBlock-th line, built when first asked.
  static constexpr std::size_t kUnitBlock = 1024;
  mutable std::vector<std::size_t> blockUnits_;
  mutable std::size_t unitCount_ = 0;
  void BuildUnitBlocks() const;
};

}  // namespace halvorn
