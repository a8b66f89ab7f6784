#pragma once
// The output of a layout-only formatter: the original bytes, with line breaks
// and indentation put between tokens. The formatter runs twice over its
// input, first measuring and then writing into a buffer of exactly the size
// measured, so memory is known up front and never doubles while growing.
// Indentation stops at kIndentCap levels: past it every line costs the same,
// and the true depth of each line is kept beside the text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/details/line_depths.h"

namespace halvorn {

// What a layout-only formatter gives back.
struct TLaidOut {
  std::string Text;
  TLineDepths Depths;
};

class TLayoutWriter {
 public:
  static constexpr std::uint32_t kIndentCap = 32;
  static constexpr std::uint32_t kIndentWidth = 2;

  // Starts the writing round with room for what the measuring round counted.
  void StartWriting() {
    text_.clear();
    text_.reserve(measured_);
    depths_ = TLineDepths();
    depths_.Reserve(lines_);
    writing_ = true;
  }

  void Copy(std::string_view bytes) {
    if (writing_)
      text_.append(bytes);
    else
      measured_ += bytes.size();
  }
  // The first line starts here, `depth` deep.
  void Mark(std::uint32_t depth) { Record(depth); }
  // A new line, indented for `depth`.
  void Break(std::uint32_t depth) {
    const std::size_t indent = static_cast<std::size_t>(std::min(depth, kIndentCap)) * kIndentWidth;
    if (writing_)
      text_.push_back('\n');
    else
      measured_ += 1;
    Record(depth);
    if (writing_)
      text_.append(indent, ' ');
    else
      measured_ += indent;
  }

  std::string TakeText() { return std::move(text_); }
  TLineDepths TakeDepths() { return std::move(depths_); }

 private:
  // The line starting at the end of the text so far.
  void Record(std::uint32_t depth) {
    if (writing_)
      depths_.Add(text_.size(), depth);
    else
      ++lines_;
  }

  bool writing_ = false;
  std::size_t measured_ = 0;
  std::size_t lines_ = 0;
  std::string text_;
  TLineDepths depths_;
};

}  // namespace halvorn
