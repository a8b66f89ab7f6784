#pragma once
// Searching a text's bytes for a needle: forward, backward and counted in
// slices, so a caller can count the matches in a large body between frames.
// Without case, ASCII letters match either case; other bytes match exactly.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorn {

struct TByteNeedle {
  std::string Bytes;
  bool MatchCase = true;
  bool operator==(const TByteNeedle&) const = default;
};

inline constexpr std::size_t kNoMatch = std::string_view::npos;

// The first match starting at or after `from`, or kNoMatch.
std::size_t FindForward(std::string_view text, const TByteNeedle& needle, std::size_t from);
// The last match starting before `before`, or kNoMatch.
std::size_t FindBackward(std::string_view text, const TByteNeedle& needle, std::size_t before);

// Counts the matches of one needle over a text, a slice at a time. Matches
// may overlap, as a find steps on one byte after each. Only matches that
// start in [from, to) are counted; they may end past `to`.
class TMatchCounter {
 public:
  void Start(TByteNeedle needle, std::size_t from = 0, std::size_t to = kNoMatch);
  // Counts over the next `slice` bytes; true once the whole range is counted.
  bool Step(std::string_view text, std::size_t slice);
  bool Done() const { return done_; }
  std::size_t Count() const { return count_; }
  const TByteNeedle& Needle() const { return needle_; }
  // 1 for the first match, ...; 0 when `offset` starts no kept match.
  std::size_t OrdinalOf(std::size_t offset) const;
  // Hands over the offsets kept since the last call, so that a counter on
  // one thread can feed another; OrdinalOf then knows only those kept after.
  std::vector<std::size_t> TakeKept() { return std::exchange(offsets_, {}); }

  // Match offsets kept, over the whole count; beyond this only the count goes on.
  static constexpr std::size_t kKept = 1u << 22;

 private:
  TByteNeedle needle_;
  std::size_t countedTo_ = 0;  // every start before this is counted
  std::size_t to_ = kNoMatch;
  std::size_t count_ = 0;
  std::size_t kept_ = 0;
  std::vector<std::size_t> offsets_;
  bool done_ = true;
};

}  // namespace halvorn
