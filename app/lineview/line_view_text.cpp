/*
 * Pairs a text with its line index and converts between byte offsets and UTF-16 units. Each
 * factory function first moves the bytes into the result and then indexes them there. Line queries
 * go to the index, with an index of no lines answered as one empty line at offset 0. The unit
 * queries share a table of running counts, filled by the first of them, so Bytes and Index must
 * not change after that.
 */
#include "app/lineview/line_view_text.h"

#include <algorithm>

#include "app/lineview/memo_text.h"

namespace halvorn {

TLineViewText TLineViewText::Prepare(std::string bytes, TLineDepths depths) {
  TLineViewText text;
  text.Bytes = std::move(bytes);
  text.Index = TLineIndex(text.Bytes);
  text.Depths = std::move(depths);
  return text;
}

TLineViewText TLineViewText::PrepareLfLines(std::string bytes) {
  TLineViewText text;
  text.Bytes = std::move(bytes);
  text.Index = TLineIndex(text.Bytes, true);
  return text;
}

TLineViewText TLineViewText::Prepare(std::string bytes, TLineIndexBuilder& arrived) {
  TLineViewText text;
  text.Bytes = std::move(bytes);
  text.Index = arrived.Finish(text.Bytes);
  return text;
}

std::string TLineViewText::Shown(std::size_t from, std::size_t to) const {
  // Limiting `to` first and then `from` keeps from <= to <= size, so a reversed range comes out
  // empty.
  to = std::min(to, Bytes.size());
  from = std::min(from, to);
  if (Depths.Empty() || from == to) return std::string(std::string_view(Bytes).substr(from, to - from));
  std::string out;
  out.reserve(to - from);
  std::size_t copied = from;
  const std::size_t last = LineOf(to - 1) + 1;
  ForEachLine(LineOf(from) + 1, last, [&](std::size_t line, std::string_view text) {
    const auto start = static_cast<std::size_t>(text.data() - Bytes.data());
    out.append(Bytes, copied, start - copied);
    out.append(IndentOf(line), ' ');
    copied = start;
  });
  out.append(Bytes, copied, to - copied);
  return out;
}

std::size_t TLineViewText::LineCount() const { return std::max<std::size_t>(1, Index.Count()); }

std::size_t TLineViewText::LineStart(std::size_t i) const { return Index.Count() == 0 ? 0 : Index.Start(Bytes, i); }

std::size_t TLineViewText::LineEnd(std::size_t i) const { return Index.Count() == 0 ? 0 : Index.End(Bytes, i); }

std::size_t TLineViewText::BreakEnd(std::size_t i) const {
  return i + 1 < LineCount() ? LineStart(i + 1) : Bytes.size();
}

std::string_view TLineViewText::Line(std::size_t i) const {
  return Index.Count() == 0 ? std::string_view() : Index.Line(Bytes, i);
}

std::size_t TLineViewText::LineOf(std::size_t offset) const {
  return Index.Count() == 0 ? 0 : Index.LineOf(Bytes, offset);
}

void TLineViewText::BuildUnitBlocks() const {
  // An empty table means not built yet. This works because LineCount is at least 1, so building
  // always stores an entry for block 0.
  if (!blockUnits_.empty()) return;
  const std::string_view text(Bytes);
  std::size_t units = 0;
  std::size_t done = 0;
  for (std::size_t line = 0; line < LineCount(); line += kUnitBlock) {
    const std::size_t at = LineStart(line);
    units += Units16(text.substr(done, at - done));
    done = at;
    blockUnits_.push_back(units);
  }
  unitCount_ = units + Units16(text.substr(done));
}

std::size_t TLineViewText::UnitCount() const {
  BuildUnitBlocks();
  return unitCount_;
}

std::size_t TLineViewText::UnitOf(std::size_t offset) const {
  BuildUnitBlocks();
  offset = std::min(offset, Bytes.size());
  const std::size_t block = LineOf(offset) / kUnitBlock;
  const std::size_t from = LineStart(block * kUnitBlock);
  return blockUnits_[block] + Units16(std::string_view(Bytes).substr(from, offset - from));
}

std::size_t TLineViewText::OffsetOfUnit(std::size_t unit) const {
  BuildUnitBlocks();
  // Finds the last block that starts at or before the unit. The first entry is 0, so the result is
  // past begin() and the - 1 cannot wrap. With entries 0, 5000, 9000, unit 5000 gives block 1 and
  // a remainder of 0.
  const auto after = std::upper_bound(blockUnits_.begin(), blockUnits_.end(), unit);
  const auto block = static_cast<std::size_t>(after - blockUnits_.begin()) - 1;
  const std::size_t from = LineStart(block * kUnitBlock);
  return from + ByteOfUnit(std::string_view(Bytes).substr(from), unit - blockUnits_[block]);
}

}  // namespace halvorn
