#pragma once
// Lines as offsets into a text's own bytes: built in one pass, no copy of the
// text. CR LF, LF and CR each end a line; a final break adds no line. Text
// made of lines that only LF ends (a head, whose lines may hold a CR of their
// own) is indexed with lfOnly: there a CR is a byte like any other.
//
// Where lines are short the index keeps only every 64th line's start and finds
// the others by scanning at most a few KiB of the text, so that a body of
// 2-byte lines does not need an index twice its size; where lines are long it
// keeps every start. The index keeps no pointer to the text: pass the same
// bytes to every lookup. TLineIndexBuilder makes the same index while the
// text arrives.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvorn {

class TLineIndex {
 public:
  TLineIndex() = default;
  explicit TLineIndex(std::string_view text, bool lfOnly = false);  // one pass
  // Equal for the same text, however it was built.
  bool operator==(const TLineIndex&) const = default;

  std::size_t Count() const { return count_; }    // number of lines
  std::size_t TextSize() const { return size_; }  // bytes of the indexed text
  std::size_t Widest() const { return widest_; }  // bytes of the longest line
  bool LfOnly() const { return lfOnly_; }
  // Byte offsets of line i (i < Count()); End excludes the line end.
  std::size_t Start(std::string_view text, std::size_t i) const;
  std::size_t End(std::string_view text, std::size_t i) const;
  // Line i of the indexed text, without its line end.
  std::string_view Line(std::string_view text, std::size_t i) const;
  // The line holding byte offset (its line end counts as part of it); offsets
  // past the last line give the last line. Count() must not be 0.
  std::size_t LineOf(std::string_view text, std::size_t offset) const;
  // The start of line i + 1 (or the text's size) from line i's start, by
  // scanning line i: walks lines in order without a lookup each.
  std::size_t StartAfter(std::string_view text, std::size_t i, std::size_t start) const;
  // Bytes the index itself holds, for the memory benchmarks.
  std::size_t Footprint() const;

  // Lines per block: a block's first start is always kept.
  static constexpr std::size_t kBlock = 64;
  // A block spanning at most this many bytes keeps no other start: a lookup
  // scans at most this much, and a wider block costs 8 bytes a line.
  static constexpr std::size_t kScanSpan = 8192;

 private:
  friend class TLineIndexBuilder;
  // Bytes of the line break that ends just before next.
  std::size_t BreakSize(std::string_view text, std::size_t next) const;
  std::size_t count_ = 0;
  std::size_t size_ = 0;
  std::size_t widest_ = 0;
  // Start of line kBlock * b for every block b, then the text's size.
  std::vector<std::uint64_t> blockStarts_;
  // For each block: where its kBlock - 1 inner starts begin in innerStarts_,
  // or kScanned when the block is short enough to scan.
  static constexpr std::uint32_t kScanned = UINT32_MAX;
  std::vector<std::uint32_t> innerAt_;
  std::vector<std::uint64_t> innerStarts_;
  bool openEnd_ = false;  // the last line has no line end
  bool lfOnly_ = false;   // only LF ends a line
};

}  // namespace halvorn
