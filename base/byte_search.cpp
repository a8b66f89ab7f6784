#include "base/byte_search.h"

#include <algorithm>
#include <cstring>

namespace halvorn {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The first match within [from, to) of text (the whole needle inside it).
std::size_t Within(std::string_view text, const TByteNeedle& needle, std::size_t from, std::size_t to) {
  const std::string_view n = needle.Bytes;
  if (n.empty() || to < from || to - from < n.size()) return kNoMatch;
  const char* const base = text.data();
  if (needle.MatchCase || Lower(n[0]) == Upper(n[0])) {
    // memmem for the exact case, and for a first byte without case: then only
    // the rest needs comparing without case.
    for (std::size_t at = from; at + n.size() <= to;) {
      const void* hit = needle.MatchCase ? ::memmem(base + at, to - at, n.data(), n.size())
                                         : std::memchr(base + at, n[0], to - at - n.size() + 1);
      if (hit == nullptr) return kNoMatch;
      const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (needle.MatchCase || EqualNoCase(base + offset, n)) return offset;
      at = offset + 1;
    }
    return kNoMatch;
  }
  // A letter first: the nearer of its two cases, each searched with memchr.
  const char lo = Lower(n[0]), up = Upper(n[0]);
  const std::size_t last = to - n.size() + 1;  // one past the last start
  const char* nextLo = nullptr;
  const char* nextUp = nullptr;
  for (std::size_t at = from; at < last;) {
    if (nextLo == nullptr || nextLo < base + at) {
      const void* hit = std::memchr(base + at, lo, last - at);
      nextLo = hit ? static_cast<const char*>(hit) : base + last;
    }
    if (nextUp == nullptr || nextUp < base + at) {
      const void* hit = std::memchr(base + at, up, last - at);
      nextUp = hit ? static_cast<const char*>(hit) : base + last;
    }
    const char* hit = std::min(nextLo, nextUp);
    if (hit == base + last) return kNoMatch;
    if (EqualNoCase(hit, n)) return static_cast<std::size_t>(hit - base);
    at = static_cast<std::size_t>(hit - base) + 1;
  }
  return kNoMatch;
}

}  // namespace

std::size_t FindForward(std::string_view text, const TByteNeedle& needle, std::size_t from) {
  return Within(text, needle, std::min(from, text.size()), text.size());
}

std::size_t FindBackward(std::string_view text, const TByteNeedle& needle, std::size_t before) {
  // Backwards in windows of 1 MiB, each searched forward for its last match.
  constexpr std::size_t kWindow = 1u << 20;
  const std::size_t n = needle.Bytes.size();
  if (n == 0) return kNoMatch;
  std::size_t end = std::min(text.size(), std::min(before, text.size()) + n - 1);
  while (end >= n) {
    const std::size_t begin = end > kWindow ? end - kWindow : 0;
    std::size_t last = kNoMatch;
    for (std::size_t at = Within(text, needle, begin, end); at != kNoMatch; at = Within(text, needle, at + 1, end))
      last = at;
    if (last != kNoMatch) return last;
    if (begin == 0) break;
    end = begin + n - 1;
  }
  return kNoMatch;
}

void TMatchCounter::Start(TByteNeedle needle, std::size_t from, std::size_t to) {
  needle_ = std::move(needle);
  countedTo_ = from;
  to_ = to;
  count_ = kept_ = 0;
  offsets_.clear();
  done_ = needle_.Bytes.empty() || from >= to;
}

bool TMatchCounter::Step(std::string_view text, std::size_t slice) {
  if (done_) return true;
  const std::size_t n = needle_.Bytes.size();
  const std::size_t stop = std::min(to_, text.size());
  const std::size_t startsEnd = countedTo_ + std::min(slice, stop > countedTo_ ? stop - countedTo_ : 0);
  // The search reaches n - 1 bytes past the slice's last start, so that a
  // match across two slices is found in the first and only there.
  const std::string_view reach = text.substr(0, std::min(text.size(), startsEnd + n - 1));
  for (std::size_t at = FindForward(reach, needle_, countedTo_); at != kNoMatch && at < startsEnd;
       at = FindForward(reach, needle_, at + 1)) {
    if (kept_ < kKept) {
      offsets_.push_back(at);
      ++kept_;
    }
    ++count_;
  }
  countedTo_ = startsEnd;
  done_ = countedTo_ >= stop;
  return done_;
}

std::size_t TMatchCounter::OrdinalOf(std::size_t offset) const {
  const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  return it == offsets_.end() || *it != offset ? 0 : static_cast<std::size_t>(it - offsets_.begin()) + 1;
}

}  // namespace halvorn
