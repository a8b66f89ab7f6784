#include "base/line_index.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace halvorn {

namespace {

// Next position of c in [from, end), or end. memchr keeps long lines fast.
const char* Next(const char* from, const char* end, char c) {
  if (from == end) return end;  // also keeps a null empty view away from memchr
  const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return at ? static_cast<const char*>(at) : end;
}

// Line breaks: every LF, and every CR not followed by LF.
std::size_t CountBreaks(std::string_view text) {
  std::size_t n = 0;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); (p = Next(p, end, '\n')) != end; ++p) ++n;
  for (const char* p = text.data(); (p = Next(p, end, '\r')) != end; ++p) n += p + 1 == end || p[1] != '\n';
  return n;
}

}  // namespace

TLineIndex::TLineIndex(std::string_view text) : size_(text.size()) {
  if (text.empty()) return;
  // Counting first sizes every list once: growing them by doubling cost half
  // of a large body's load.
  const std::size_t most = CountBreaks(text) + 1;
  blockStarts_.reserve(most / kBlock + 2);
  innerAt_.reserve(most / kBlock + 1);

  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  // The starts of the block being filled, kept whole when it is too wide to scan.
  std::array<std::uint64_t, kBlock> block{};
  const auto closeBlock = [&](std::size_t lines, std::uint64_t next) {
    if (next - block[0] <= kScanSpan) {
      innerAt_.push_back(kScanned);
    } else {
      innerAt_.push_back(static_cast<std::uint32_t>(innerStarts_.size() / (kBlock - 1)));
      innerStarts_.insert(innerStarts_.end(), block.begin() + 1, block.begin() + kBlock);
      std::fill(innerStarts_.end() - static_cast<std::ptrdiff_t>(kBlock - lines), innerStarts_.end(), next);
    }
  };
  // The next CR and the next LF at or after p, each searched only past the
  // previous find, so every byte is scanned at most once per kind: linear for
  // any mix of line ends.
  const char* cr = Next(p, end, '\r');
  const char* lf = Next(p, end, '\n');
  while (p < end) {
    const std::size_t line = count_++;
    const auto start = static_cast<std::uint64_t>(p - begin);
    if (line % kBlock == 0) {
      if (line > 0) closeBlock(kBlock, start);
      blockStarts_.push_back(start);
    }
    block[line % kBlock] = start;
    const char* brk = std::min(cr, lf);
    widest_ = std::max(widest_, static_cast<std::size_t>(brk - p));
    if (brk == end) {
      openEnd_ = true;
      break;
    }
    p = brk + 1;
    if (brk == cr && p == lf && lf != end) ++p;
    if (cr < p) cr = Next(p, end, '\r');
    if (lf < p) lf = Next(p, end, '\n');
  }
  closeBlock((count_ - 1) % kBlock + 1, text.size());
  blockStarts_.push_back(text.size());
}

std::size_t TLineIndex::StartAfter(std::string_view text, std::size_t i, std::size_t start) const {
  if (i + 1 == count_) return size_;
  const char* const end = text.data() + size_;
  const char* p = text.data() + start;
  while (p < end && *p != '\r' && *p != '\n') ++p;  // lines are short here: a byte loop beats two memchr
  const bool crlf = *p == '\r' && p + 1 < end && p[1] == '\n';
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
    return size_ - (size_ >= 2 && text[size_ - 2] == '\r' && text[size_ - 1] == '\n' ? 2 : 1);
  }
  // A line ending in LF after CR ended with CR LF: a CR alone would have
  // ended the line before, and its LF would have been taken with it.
  const std::size_t next = Start(text, i + 1);
  return next - (next >= 2 && text[next - 2] == '\r' && text[next - 1] == '\n' ? 2 : 1);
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
