#pragma once
// The output of a layout-only formatter: the original bytes, with line breaks
// put between tokens, and the depth of each line it began beside them (the
// view draws the indentation from it). The formatter runs twice over its
// input, first measuring and then writing into buffers of exactly the size
// measured, so memory is known up front and never doubles while growing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/line_depths.h"

namespace halvorn {

// What a layout-only formatter gives back.
struct TLaidOut {
  std::string Text;
  TLineDepths Depths;  // one entry per line of Text, as the line index counts them
};

class TLayoutWriter {
 public:
  // Starts the writing round with room for what the measuring round counted.
  void StartWriting();

  void Copy(std::string_view bytes);
  // The line about to begin is `depth` deep (nothing when the text so far
  // does not end a line: that line was not begun here).
  void Mark(std::uint32_t depth);
  // A new line, `depth` deep.
  void Break(std::uint32_t depth);

  std::string TakeText() { return std::move(text_); }
  TLineDepths TakeDepths() { return std::move(depths_); }

 private:
  // Follows the line breaks in what was written, as the line index reads
  // them (CR LF, LF and CR each end a line), so that depths go by line number.
  void Follow(std::string_view bytes);
  void BeginLine();

  bool writing_ = false;
  std::size_t measured_ = 0;
  std::size_t lines_ = 0;
  std::uint32_t deepest_ = 0;
  std::string text_;
  TLineDepths depths_;
  bool open_ = false;    // a line has begun and not ended
  bool lastCR_ = false;  // the last byte written was a CR: an LF now joins its break
  std::optional<std::uint32_t> nextDepth_;
};

}  // namespace halvorn
