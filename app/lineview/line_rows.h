#pragma once
// The rows a line view shows: one per line, or with wrap on, as many per line
// as its characters need at a given number of columns (a row breaks after
// `columns` UTF-16 units, not at words: the bytes are shown as they are).
// An indented line keeps its indentation on every row, up to half the
// columns, and its text fills the rest.
// Rows are counted per block of 64 lines, so that a million lines cost a few
// hundred KiB, and not at all while no line is wider than the columns. They
// are counted from the first line on as far as a question needs, and the
// rest a slice at a time (CountMore): a large wrapped text shows at once, and
// until every line is counted, Count() is an estimate.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvorn {

struct TLineViewText;

struct TRow {
  std::size_t Line = 0;
  std::size_t Index = 0;  // the row's place within its line
  std::size_t From = 0;   // byte offsets of the row's text
  std::size_t To = 0;
  std::size_t Lead = 0;  // blank columns drawn before the row's text
  bool operator==(const TRow&) const = default;
};

class TLineRows {
 public:
  // No wrap: one row per line. `text` must outlive the rows or be set again.
  void Set(const TLineViewText* text, bool wrap, std::size_t columns);
  bool Wrapped() const { return wrap_; }
  std::size_t Columns() const { return columns_; }

  // Blank columns drawn before each row of line `line`: its indentation, up
  // to LeadCap().
  std::size_t LeadOf(std::size_t line) const;
  std::size_t LeadCap() const { return wrap_ ? columns_ / 2 : SIZE_MAX; }
  // Every line's rows are known: Count() is exact.
  bool Counted() const;
  // Counts on for about `budget`; true once every line is counted.
  bool CountMore(std::chrono::microseconds budget);

  std::size_t Count() const;
  TRow At(std::size_t row) const;  // past the last row: the last row
  std::size_t RowOf(std::size_t offset) const;
  TRow Next(const TRow& row) const;  // the row after `row` (`row` itself when it is the last)

 private:
  std::size_t Blocks() const;
  // Counts blocks until `blocks` of them (or all) are counted.
  void CountBlocks(std::size_t blocks) const;
  std::uint64_t RowsCounted() const { return rowsBefore_.back(); }
  std::size_t RowsOf(std::size_t line, std::string_view bytes) const;
  std::size_t RowsOfLine(std::size_t line) const;
  std::size_t RowOfLine(std::size_t line) const;
  TRow Make(std::size_t line, std::size_t index) const;

  static constexpr std::size_t kBlock = 64;
  const TLineViewText* text_ = nullptr;
  bool wrap_ = false;
  std::size_t columns_ = 1;
  bool oneEach_ = true;  // every line fits in one row
  // Rows before each counted block, then the rows of all counted blocks.
  mutable std::vector<std::uint64_t> rowsBefore_;
};

}  // namespace halvorn
