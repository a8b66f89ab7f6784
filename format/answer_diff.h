#pragma once
// Two answers side by side: the status, each header line added, removed or
// changed, the bodies as a line diff, and two multistatus bodies per href and
// property, so that a server that lists the same resources in another order
// shows no change. Bodies past kDiffBodyLimit (or not kept) are compared by
// size and SHA-256 alone, and the words say so.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace halvorn {

inline constexpr std::uint64_t kDiffBodyLimit = 16ull << 20;

// One answer as the history keeps it.
struct TAnswerSide {
  TLineList Head;  // the status line(s) and header lines, as received
  std::string_view Body;
  bool BodyKept = true;  // false: only BodySize and BodySha256 are known
  std::uint64_t BodySize = 0;
  std::string BodySha256;  // hex; made from Body when empty and the body is kept
};

enum class TDiffKind { Same, Added, Removed, Changed };

struct THeaderDiff {
  TDiffKind Kind = TDiffKind::Same;
  std::string Name;         // as the left side wrote it, else the right
  std::string Left, Right;  // the whole lines; empty on the side that lacks it
  bool Volatile = false;    // Date and the like, that change on every answer
};

struct TLineDiff {
  TDiffKind Kind = TDiffKind::Same;  // Same, Removed (left only) or Added (right only)
  std::string Text;
};

struct TPropertyDiff {
  TDiffKind Kind = TDiffKind::Same;
  std::string Href;
  std::string Property;     // "namespace|local"; empty for the response itself
  std::string Left, Right;  // the value in short, with its status when not 200
};

enum class TBodyComparison { Lines, Multistatus, SizeAndHash };

struct TAnswerDiff {
  std::string LeftStatus, RightStatus;  // the final status lines
  bool StatusChanged = false;
  std::vector<THeaderDiff> Headers;
  TBodyComparison Body = TBodyComparison::Lines;
  bool BodiesSame = false;
  std::vector<TLineDiff> BodyLines;       // with Lines
  std::vector<TPropertyDiff> Properties;  // with Multistatus
  std::string BodyWords;                  // the bodies' comparison in a sentence
  bool Stopped = false;                   // asked to stop before the end: the rest is not to be shown
  // Whether anything but volatile header lines differs.
  bool Changed() const;
};

// Header lines that differ between any two answers of one server.
bool IsVolatileHeader(std::string_view name);

// The shortest edit from a to b, line by line; past maxEdits changes the
// middle that differs is given as removed then added, unaligned. Empty
// when stop is asked for first.
std::vector<TLineDiff> DiffLines(const TLineList& a, const TLineList& b, std::size_t maxEdits = 4000,
                                 std::stop_token stop = {});

// Safe on any thread; a Compare that a newer one supersedes asks stop, and
// the result comes back soon after with Stopped set.
TAnswerDiff DiffAnswers(const TAnswerSide& left, const TAnswerSide& right, std::stop_token stop = {});

}  // namespace halvorn
