#pragma once
// Builds a TLineIndex while the text is still arriving, so that nothing is
// left to scan once the last byte is in: Add after each arrival with all of
// the text so far, Finish with the whole text. The result equals
// TLineIndex(text) however the text was cut into arrivals.
//
// The builder keeps no pointer it reads later; it remembers the buffer it was
// last given only to tell whether the next call continues it. Text that
// comes in another buffer or shorter than before is a new text: the builder
// starts over on it, so a moved or cut buffer costs a rescan, never a wrong
// index. The bytes already given must not change in place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/line_index.h"

namespace halvorn {

class TLineIndexBuilder {
 public:
  // lfOnly: only LF ends a line (TLineIndex).
  explicit TLineIndexBuilder(bool lfOnly = false) { index_.lfOnly_ = lfOnly; }
  // Indexes what text holds past the bytes seen before (all of it when it
  // does not continue the earlier text). An empty view starts over.
  void Add(std::string_view text);
  // The index of text, which ends here; the builder is empty afterwards.
  TLineIndex Finish(std::string_view text);

  // Bytes of the current text looked at so far.
  std::size_t Seen() const { return seen_; }

 private:
  void StartOver(std::string_view text);
  void BeginLine(std::uint64_t start);
  // Ends the block whose kBlock lines (or, at the text's end, its first
  // lines) run up to next.
  void CloseBlock(std::size_t lines, std::uint64_t next);
  // Offset of the next c at or after from, or the text's size; found[c]
  // remembers where the last search stopped so no byte is searched twice.
  std::size_t NextOf(std::string_view text, std::size_t& at, bool& found, char c, std::size_t from);

  TLineIndex index_;
  const char* data_ = nullptr;  // the buffer last given, only compared
  std::size_t seen_ = 0;        // its bytes looked at
  std::size_t next_ = 0;        // where the next line starts (or the open line started)
  bool open_ = false;           // a line starts at next_ and its end has not come yet
  bool crEnded_ = false;        // the last line ended with a CR that was the last byte: an LF may follow
  // The next CR and LF at or after the open line's start: their offsets when
  // found, else how far the text was searched.
  std::size_t cr_ = 0, lf_ = 0;
  bool crFound_ = false, lfFound_ = false;
  // The starts of the block being filled, kept whole when it is too wide to scan.
  std::array<std::uint64_t, TLineIndex::kBlock> block_{};
};

}  // namespace halvorn
