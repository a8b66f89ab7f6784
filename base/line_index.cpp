#include "base/line_index.h"

#include "base/line_index_builder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace halvorn {

TLineIndex::TLineIndex(std::string_view text, bool lfOnly) : TLineIndex(TLineIndexBuilder(lfOnly).Finish(text)) {}

std::size_t TLineIndex::StartAfter(std::string_view text, std::size_t i, std::size_t start) const {
  if (i + 1 == count_) return size_;
  const char* const end = text.data() + size_;
  const char* p = text.data() + start;
  while (p < end && (*p != '\r' || lfOnly_) && *p != '\n') ++p;  // lines are short here: a byte loop beats two memchr
  const bool crlf = !lfOnly_ && *p == '\r' && p + 1 < end && p[1] == '\n';
  return static_cast<std::size_t>(p - text.data()) + (crlf ? 2 : 1);
}

std::size_t TLineIndex::Start(std::string_view text, std::size_t i) const {
  if (i >= count_) return size_;
  const std::size_t b = i / kBlock, within = i % kBlock;
  std::size_t at = blockStarts_[b];
  if (within == 0) return at;
  if (innerAt_[b] != kScanned) return innerStarts_[innerAt_[b] * (kBlock - 1) + within - 1];
  for (std::size_t line = b * kBlock; line < i; ++line) at = StartAfter(text, line, at);
  return at;
}

std::size_t TLineIndex::End(std::string_view text, std::size_t i) const {
  if (i + 1 >= count_) {
    if (openEnd_) return size_;
    // A break of the last line: CR LF, or one byte.
    return size_ - BreakSize(text, size_);
  }
  // A line ending in LF after CR ended with CR LF: a CR alone would have
  // ended the line before, and its LF would have been taken with it.
  const std::size_t next = Start(text, i + 1);
  return next - BreakSize(text, next);
}

std::size_t TLineIndex::BreakSize(std::string_view text, std::size_t next) const {
  return !lfOnly_ && next >= 2 && text[next - 2] == '\r' && text[next - 1] == '\n' ? 2 : 1;
}

std::string_view TLineIndex::Line(std::string_view text, std::size_t i) const {
  const std::size_t start = Start(text, i);
  return text.substr(start, End(text, i) - start);
}

std::size_t TLineIndex::LineOf(std::string_view text, std::size_t offset) const {
  // The last entry is the text's size, which starts no line.
  const auto after = std::upper_bound(blockStarts_.begin(), blockStarts_.end() - 1, offset);
  const auto b = static_cast<std::size_t>(after - blockStarts_.begin()) - 1;
  const std::size_t first = b * kBlock;
  const std::size_t lines = std::min(kBlock, count_ - first);
  if (innerAt_[b] != kScanned) {
    const auto inner = innerStarts_.begin() + static_cast<std::ptrdiff_t>(innerAt_[b] * (kBlock - 1));
    return first + static_cast<std::size_t>(
                       std::upper_bound(inner, inner + static_cast<std::ptrdiff_t>(lines - 1), offset) - inner);
  }
  std::size_t line = first;
  for (std::size_t at = blockStarts_[b]; line + 1 < first + lines; ++line) {
    at = StartAfter(text, line, at);
    if (at > offset) break;
  }
  return line;
}

std::size_t TLineIndex::Footprint() const {
  return blockStarts_.capacity() * sizeof(std::uint64_t) + innerAt_.capacity() * sizeof(std::uint32_t) +
         innerStarts_.capacity() * sizeof(std::uint64_t);
}

}  // namespace halvorn
