#pragma once
// Lines as offsets into a text's own bytes: built in one pass, no copy of the
// text. CR LF, LF and CR each end a line; a final break adds no line. The
// index keeps no pointer to the text: pass the same bytes to Line().
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvorn {

class TLineIndex {
 public:
  TLineIndex() = default;
  explicit TLineIndex(std::string_view text);  // one linear pass

  std::size_t Count() const;  // number of lines
  // Byte offsets of line i (i < Count()); End excludes the line end.
  std::size_t Start(std::size_t i) const;
  std::size_t End(std::size_t i) const;
  // Line i of the indexed text, without its line end.
  std::string_view Line(std::string_view text, std::size_t i) const;
  // The line holding byte offset (its line end counts as part of it); offsets
  // past the last line give the last line. Count() must not be 0. O(log n).
  std::size_t LineOf(std::size_t offset) const;
  std::size_t TextSize() const;  // bytes of the indexed text

 private:
  template <typename Offset>
  void Build(std::string_view text, std::vector<Offset>& starts);
  std::size_t BreakLength(std::size_t i) const;

  // Start of every line, then the text's size (so line i's break ends at
  // entry i + 1); empty for an empty text. Texts under 4 GiB use the 32-bit
  // list, which halves the index.
  std::vector<std::uint32_t> starts32_;
  std::vector<std::uint64_t> starts64_;
  bool wide_ = false;                // starts64_ is the one in use
  std::vector<std::uint64_t> crlf_;  // bit i: line i ends with CR LF
  bool open_end_ = false;            // the last line has no line end
};

}  // namespace halvorn
