#pragma once
// The text a line view shows: the bytes as they came, their line index, and
// where each byte falls among the UTF-16 units of the text as Qt sees it
// (for screen readers and columns). No widgets: it is made ready on any
// thread (a large body's index is built off the GUI thread) and then handed
// to a view. A formatted text also carries the depth of its lines, which the
// view draws as indentation.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_index.h"
#include "base/line_index_builder.h"
#include "format/line_depths.h"

namespace halvorn {

struct TLineViewText {
  std::string Bytes;
  TLineIndex Index;
  TLineDepths Depths;  // empty, or one per line

  // Take the bytes (and depths) over, no copy, and index them; with a
  // builder that has seen them arrive, only what it has not seen yet.
  static TLineViewText Prepare(std::string bytes, TLineDepths depths = {});
  // For lines that only LF ends, such as a head's: a CR is shown in its line.
  static TLineViewText PrepareLfLines(std::string bytes);
  static TLineViewText Prepare(std::string bytes, TLineIndexBuilder& arrived);

  // Lines as shown: an empty text still has one (empty) line.
  std::size_t LineCount() const;
  std::string_view Line(std::size_t i) const;
  std::size_t LineStart(std::size_t i) const;
  std::size_t LineEnd(std::size_t i) const;   // before the line break
  std::size_t BreakEnd(std::size_t i) const;  // after it: the next line's start
  std::size_t LineOf(std::size_t offset) const;
  std::size_t Widest() const { return Index.Widest(); }                           // bytes of the longest line
  std::size_t IndentOf(std::size_t line) const { return Depths.IndentOf(line); }  // blank columns before it
  // Bytes [from, to) as they are shown and copied: every line that begins
  // after `from` with its indentation.
  std::string Shown(std::size_t from, std::size_t to) const;

  // Calls visit(i, line) for lines [first, last) in order, scanning the text
  // once instead of looking each line up.
  template <typename Visit>
  void ForEachLine(std::size_t first, std::size_t last, Visit visit) const {
    if (Index.Count() == 0) {
      if (first == 0 && last > 0) visit(std::size_t{0}, std::string_view());
      return;
    }
    const std::string_view bytes(Bytes);
    for (std::size_t i = first, start = LineStart(first); i < last; ++i) {
      const std::size_t next = Index.StartAfter(bytes, i, start);
      std::size_t end = next;
      // The line holds no CR or LF: any at its end is its break (at most two).
      // Where only LF ends a line, that LF alone is.
      if (Index.LfOnly()) {
        if (end > start && bytes[end - 1] == '\n') --end;
      } else {
        for (int k = 0; k < 2 && end > start && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r'); ++k) --end;
      }
      visit(i, bytes.substr(start, end - start));
      start = next;
    }
  }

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
