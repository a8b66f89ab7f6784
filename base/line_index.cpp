#include "base/line_index.h"

#include <algorithm>
#include <cstring>

namespace halvorn {

namespace {

// Next position of c in [from, end), or end. memchr keeps long lines fast.
const char* Next(const char* from, const char* end, char c) {
  if (from == end) return end;  // also keeps a null empty view away from memchr
  const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return at ? static_cast<const char*>(at) : end;
}

}  // namespace

TLineIndex::TLineIndex(std::string_view text) {
  wide_ = text.size() > UINT32_MAX;
  if (wide_)
    Build(text, starts64_);
  else
    Build(text, starts32_);
}

template <typename Offset>
void TLineIndex::Build(std::string_view text, std::vector<Offset>& starts) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  // The next CR and the next LF at or after p, each searched only past the
  // previous find, so every byte is scanned at most once per kind: linear for
  // any mix of line ends.
  const char* cr = Next(p, end, '\r');
  const char* lf = Next(p, end, '\n');
  while (p < end) {
    starts.push_back(static_cast<Offset>(p - begin));
    const char* brk = std::min(cr, lf);
    if (brk == end) {
      open_end_ = true;
      break;
    }
    p = brk + 1;
    if (brk == cr && p == lf && lf != end) {
      const std::size_t line = starts.size() - 1;
      if (crlf_.size() <= line / 64) crlf_.resize(line / 64 + 1, 0);
      crlf_[line / 64] |= std::uint64_t{1} << (line % 64);
      ++p;
    }
    if (cr < p) cr = Next(p, end, '\r');
    if (lf < p) lf = Next(p, end, '\n');
  }
  if (!starts.empty()) starts.push_back(static_cast<Offset>(text.size()));
}

std::size_t TLineIndex::Count() const {
  const std::size_t entries = wide_ ? starts64_.size() : starts32_.size();
  return entries == 0 ? 0 : entries - 1;
}

std::size_t TLineIndex::BreakLength(std::size_t i) const {
  if (open_end_ && i + 1 == Count()) return 0;
  const bool crlf = i / 64 < crlf_.size() && (crlf_[i / 64] >> (i % 64) & 1);
  return crlf ? 2 : 1;
}

std::size_t TLineIndex::Start(std::size_t i) const {
  return wide_ ? static_cast<std::size_t>(starts64_[i]) : starts32_[i];
}

std::size_t TLineIndex::End(std::size_t i) const { return Start(i + 1) - BreakLength(i); }

std::string_view TLineIndex::Line(std::string_view text, std::size_t i) const {
  return text.substr(Start(i), End(i) - Start(i));
}

std::size_t TLineIndex::LineOf(std::size_t offset) const {
  const auto find = [offset](const auto& starts) {
    // The last entry is the text's size, which starts no line.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, offset);
    return static_cast<std::size_t>(after - starts.begin()) - 1;
  };
  return wide_ ? find(starts64_) : find(starts32_);
}

std::size_t TLineIndex::TextSize() const { return Count() == 0 ? 0 : Start(Count()); }

}  // namespace halvorn
