/*
 * Maps between display rows, lines and byte offsets of a text that may be wrapped to a column
 * width. When no line can wrap, rows equal lines and nothing is counted. Otherwise rows are summed
 * per block of lines into rowsBefore_, extended on demand by lookups or in timed slices by
 * CountMore. Set discards those sums, so it must run again whenever the text, the width or the
 * wrapping changes.
 */
#include "app/lineview/line_rows.h"

#include <algorithm>

#include "app/lineview/line_view_text.h"
#include "app/lineview/memo_text.h"

namespace halvorn {

// The text is kept by pointer and must outlive its use here. A null text counts as one row per
// line, which keeps the block methods from touching it.
void TLineRows::Set(const TLineViewText* text, bool wrap, std::size_t columns) {
  text_ = text;
  wrap_ = wrap;
  columns_ = std::max<std::size_t>(1, columns);
  rowsBefore_.clear();
  // A line of at most `columns` bytes has at most as many units: one row.
  oneEach_ = !wrap_ || text_ == nullptr || text_->Widest() + text_->Depths.MaxIndent() <= columns_;
  if (oneEach_) return;
  rowsBefore_.reserve(Blocks() + 1);
  // Entry b holds the rows before block b, so there is one entry more than blocks counted. With
  // 64-line blocks, 150 lines make 3 blocks and are fully counted at 4 entries.
  rowsBefore_.push_back(0);
}

std::size_t TLineRows::Blocks() const { return (text_->LineCount() + kBlock - 1) / kBlock; }

bool TLineRows::Counted() const { return oneEach_ || rowsBefore_.size() > Blocks(); }

// The argument is the total of blocks wanted, not how many to add; blocks already counted are not
// scanned again.
void TLineRows::CountBlocks(std::size_t blocks) const {
  const std::size_t done = rowsBefore_.size() - 1;
  blocks = std::min(blocks, Blocks());
  if (blocks <= done) return;
  std::uint64_t rows = RowsCounted();
  const std::size_t last = std::min(text_->LineCount(), blocks * kBlock);
  text_->ForEachLine(done * kBlock, last, [&](std::size_t line, std::string_view bytes) {
    rows += RowsOf(line, bytes);
    if ((line + 1) % kBlock == 0 || line + 1 == last) rowsBefore_.push_back(rows);
  });
}

// The clock is checked before each step, so the budget can be overrun by one step, and a zero
// budget counts nothing.
bool TLineRows::CountMore(std::chrono::microseconds budget) {
  // Blocks of 64 lines take microseconds: the clock is read every 32 of them.
  constexpr std::size_t kStep = 32;
  const auto until = std::chrono::steady_clock::now() + budget;
  while (!Counted() && std::chrono::steady_clock::now() < until) CountBlocks(rowsBefore_.size() - 1 + kStep);
  return Counted();
}

// Every row of a line loses this many columns. RowsOf and RowOf divide by what remains, so the cap
// must stay below columns_.
std::size_t TLineRows::LeadOf(std::size_t line) const {
  if (text_ == nullptr) return 0;
  const std::size_t indent = text_->IndentOf(line);
  return std::min(indent, LeadCap());
}

std::size_t TLineRows::RowsOf(std::size_t line, std::string_view bytes) const {
  const std::size_t width = columns_ - LeadOf(line);
  if (bytes.size() <= width) return 1;
  // Rounds up: 200 units at width 80 give 279 / 80 = 3 rows.
  return std::max<std::size_t>(1, (Units16(bytes) + width - 1) / width);
}

std::size_t TLineRows::RowsOfLine(std::size_t line) const { return oneEach_ ? 1 : RowsOf(line, text_->Line(line)); }

std::size_t TLineRows::Count() const {
  if (oneEach_) return text_ == nullptr ? 1 : text_->LineCount();
  if (Counted()) return RowsCounted();
  // The lines not counted yet, at the rows per line of those counted.
  const std::size_t countedLines = (rowsBefore_.size() - 1) * kBlock;
  // Cannot wrap below zero: at least the last block is still uncounted here.
  const std::size_t left = text_->LineCount() - countedLines;
  const double perLine = countedLines == 0 ? 1.0 : static_cast<double>(RowsCounted()) / countedLines;
  // An estimate that shifts as counting goes on. With 128 lines counted as 192 rows and 100 lines
  // left, it gives 192 + 150 = 342. Each line left counts for at least one row.
  return RowsCounted() + std::max(left, static_cast<std::size_t>(static_cast<double>(left) * perLine));
}

std::size_t TLineRows::RowOfLine(std::size_t line) const {
  if (oneEach_) return line;
  CountBlocks(line / kBlock + 1);
  std::size_t row = rowsBefore_[line / kBlock];
  text_->ForEachLine(line / kBlock * kBlock, line,
                     [&](std::size_t i, std::string_view bytes) { row += RowsOf(i, bytes); });
  return row;
}

TRow TLineRows::Make(std::size_t line, std::size_t index) const {
  TRow row{line, index, 0, 0, LeadOf(line)};
  if (text_ == nullptr) return row;
  const std::size_t start = text_->LineStart(line);
  row.From = start;
  row.To = text_->LineEnd(line);
  if (!oneEach_ && RowsOfLine(line) > 1) {
    const std::string_view bytes = text_->Line(line);
    const std::size_t width = columns_ - row.Lead;
    // A row's end is computed just as the next row's start, so rows of a line meet without gap or
    // overlap. At width 80, index 1 starts at unit 80 and ends before unit 160.
    row.From = start + ByteOfUnit(bytes, index * width);
    if (index + 1 < RowsOfLine(line)) row.To = start + ByteOfUnit(bytes, (index + 1) * width);
  }
  return row;
}

TRow TLineRows::At(std::size_t row) const {
  if (oneEach_) return Make(std::min(row, Count() - 1), 0);
  // As far as the row, in steps that stay small for the first screen.
  while (!Counted() && RowsCounted() <= row) CountBlocks(rowsBefore_.size() - 1 + 16);
  // A row past the end becomes the last row.
  row = std::min<std::size_t>(row, RowsCounted() - 1);
  // Finds the last block starting at or before the row: with sums 0, 70, 150, 200, row 70 falls in
  // block 1.
  const auto after = std::upper_bound(rowsBefore_.begin(), rowsBefore_.end() - 1, row);
  const auto block = static_cast<std::size_t>(after - rowsBefore_.begin()) - 1;
  // The line whose rows hold `row`, walking the block in one scan.
  std::size_t line = block * kBlock, first = rowsBefore_[block];
  bool found = false;
  text_->ForEachLine(line, std::min(text_->LineCount(), (block + 1) * kBlock),
                     [&](std::size_t i, std::string_view bytes) {
                       // The scan is not stopped early, so the lines after the hit are skipped
                       // here.
                       if (found) return;
                       line = i;
                       const std::size_t rows = RowsOf(i, bytes);
                       // From first = 70, looking for row 75 over lines of 3, 1 and 4 rows: first
                       // moves to 73, then 74, and the third line holds it at index 1.
                       if (first + rows > row)
                         found = true;
                       else
                         first += rows;
                     });
  return Make(line, std::min(row - first, RowsOfLine(line) - 1));
}

std::size_t TLineRows::RowOf(std::size_t offset) const {
  const std::size_t line = text_ == nullptr ? 0 : text_->LineOf(offset);
  if (oneEach_) return line;
  const std::size_t rows = RowsOfLine(line);
  std::size_t index = 0;
  if (rows > 1) {
    const std::size_t start = text_->LineStart(line);
    const std::size_t within = std::min(offset, text_->LineEnd(line)) - start;
    // The cap matters at the end of a full last row: offset 160 in a line of 160 units at width 80
    // gives 2, but the line's last index is 1.
    index = std::min(rows - 1, Units16(text_->Line(line).substr(0, within)) / (columns_ - LeadOf(line)));
  }
  return RowOfLine(line) + index;
}

// At the last row of the text the same row comes back, so a loop must watch for that to end.
TRow TLineRows::Next(const TRow& row) const {
  if (row.Index + 1 < RowsOfLine(row.Line)) return Make(row.Line, row.Index + 1);
  if (text_ == nullptr || row.Line + 1 >= text_->LineCount()) return row;
  return Make(row.Line + 1, 0);
}

}  // namespace halvorn
