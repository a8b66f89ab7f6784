/*
 * Compares two HTTP answers and builds a TAnswerDiff with the differences in status line, headers
 * and body. DiffAnswers drives the work: it reduces each head to its final answer, pairs the
 * headers, then picks one of three ways to compare the bodies. Bodies not kept or too large go by
 * size and hash, two 207 answers by href and property, and the rest line by line through
 * DiffLines. A multistatus body that fails to parse also falls through to the line comparison,
 * with the reason added to the words. A stop token is polled during the long steps, and a stopped
 * run returns early with Stopped set, so its body part must not be read as a result.
 */
#include "format/answer_diff.h"

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "discovery/multistatus_reader.h"
#include "format/history_store.h"

namespace halvorn {

static_assert(kHistoryHeldBody == kDiffBodyLimit, "the history holds what Compare reads whole");

namespace {

// IsVolatileHeader looks up a lower-cased name here by exact match, so entries must be written in
// lower case.
constexpr std::string_view kVolatile[] = {
    "date",      "age",           "expires",         "keep-alive", "x-request-id",     "request-id", "x-correlation-id",
    "x-runtime", "server-timing", "x-response-time", "cf-ray",     "x-amzn-requestid", "x-cache",    "via"};

bool IsStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

// The final answer's status line and header lines, interim answers left out.
struct THead {
  std::string Status;
  TLineList Lines;
};

// A new status line throws away the header lines gathered so far, so the last answer in the list
// wins. For "HTTP/1.1 100 Continue", "HTTP/1.1 200 OK", "ETag: x", the result is the 200 status
// with the ETag line alone. A head without a status line leaves Status empty.
THead FinalHead(const TLineList& head) {
  THead out;
  for (const std::string& line : head) {
    if (IsStatusLine(line)) {
      out.Status = line;
      out.Lines.clear();
    } else if (!line.empty()) {
      out.Lines.push_back(line);
    }
  }
  return out;
}

// The letter case is kept for display; DiffHeaders lower-cases a copy to use as its key.
std::string NameOf(std::string_view line) { return Trim(SeparateLeft(line, ":")); }

// The result lists the left lines in their order, each as Same, Changed or Removed, then the
// unpaired right lines as Added. Because pairing goes by place, left "Set-Cookie: a", "Set-Cookie:
// b" against right "Set-Cookie: b" gives a Changed and then a Removed, not one Same.
std::vector<THeaderDiff> DiffHeaders(const TLineList& left, const TLineList& right) {
  // Lines pair by name and by their place among the lines of that name, so a
  // repeated header compares first with first.
  std::map<std::string, std::vector<std::size_t>> rightByName;
  for (std::size_t i = 0; i < right.size(); ++i) rightByName[LowerCase(NameOf(right[i]))].push_back(i);
  std::vector<bool> rightUsed(right.size());
  std::map<std::string, std::size_t> seen;
  std::vector<THeaderDiff> out;
  for (const std::string& line : left) {
    THeaderDiff diff;
    diff.Name = NameOf(line);
    const std::string key = LowerCase(diff.Name);
    diff.Volatile = IsVolatileHeader(diff.Name);
    diff.Left = line;
    // Counts up for each left line of this name, so the second such line looks for index 1 in the
    // right side's list.
    const std::size_t nth = seen[key]++;
    const auto it = rightByName.find(key);
    if (it != rightByName.end() && nth < it->second.size()) {
      const std::size_t r = it->second[nth];
      rightUsed[r] = true;
      diff.Right = right[r];
      // Just the values are compared, trimmed: a difference in the name's letter case or in the
      // spaces around the value still counts as Same.
      diff.Kind =
          Trim(SeparateRight(line, ":")) == Trim(SeparateRight(right[r], ":")) ? TDiffKind::Same : TDiffKind::Changed;
    } else {
      diff.Kind = TDiffKind::Removed;
    }
    out.push_back(std::move(diff));
  }
  // Whatever no left line claimed exists on the right alone.
  for (std::size_t r = 0; r < right.size(); ++r) {
    if (rightUsed[r]) continue;
    THeaderDiff diff;
    diff.Kind = TDiffKind::Added;
    diff.Name = NameOf(right[r]);
    diff.Volatile = IsVolatileHeader(diff.Name);
    diff.Right = right[r];
    out.push_back(std::move(diff));
  }
  return out;
}

// A response as compared: its href, its own status, and each property's
// value in short. Made from the reader's form as each response is read, so
// that neither the reader's form nor Discover's piles up for a large body.
struct TShortResponse {
  std::string Href;
  int Status = 0;
  std::vector<std::pair<std::string, std::string>> Properties;  // "namespace|local", value
};

// Problem and Error carry the reader's verdict. DiffAnswers looks at Stopped and Problem before it
// uses Responses, which may be incomplete when either is set.
struct TShortMultistatus {
  std::vector<TShortResponse> Responses;
  TReadProblem Problem = TReadProblem::None;
  std::string Error;
  bool Stopped = false;
};

// A property's value in short: its text, the elements within by name (an
// empty <resourcetype><collection/></resourcetype> has no text), its status.
std::string PropertyValue(const TDavProperty& p, int status) {
  std::string value = p.Text();
  if (!p.Elements.empty()) {
    std::string names;
    for (const TDavElement& e : p.Elements) names += (names.empty() ? "<" : " <") + e.Name + "/>";
    value += (value.empty() ? "" : " ") + names;
  }
  // The status becomes part of the value, so the same text under another status compares as
  // Changed. An empty property under 404 gives " (404)".
  if (status != 200) value += " (" + std::to_string(status) + ")";
  return value;
}

// Flattens the propstats into one list in document order. The same property may therefore appear
// more than once, and TPropertyIndex settles which one counts.
TShortResponse ShortResponse(const TDavResponse& response) {
  TShortResponse out;
  if (!response.Hrefs.empty()) out.Href = response.Hrefs.back();
  out.Status = StatusCodeOf(response.Status);
  for (const TDavPropstat& propstat : response.Propstats) {
    // A propstat without a status is taken as 200, so its values compare equal to those under an
    // explicit 200.
    const int status = propstat.Status.empty() ? 200 : StatusCodeOf(propstat.Status);
    for (const TDavProperty& p : propstat.Properties)
      out.Properties.emplace_back(QName(p.Namespace, p.Name), PropertyValue(p, status));
  }
  return out;
}

TShortMultistatus ReadShort(std::string_view body, const std::stop_token& stop) {
  TShortMultistatus out;
  const TMultistatus read = StreamMultistatus(body, [&](TDavResponse&& response) {
    // Polled once per response, which lets a stop take effect in the middle of a large body.
    if (stop.stop_requested()) return false;
    out.Responses.push_back(ShortResponse(response));
    return true;
  });
  out.Problem = read.Problem;
  out.Error = read.Error;
  out.Stopped = read.Stopped;
  return out;
}

// Where each name first stands among a response's properties: a scan for a
// response of a few, a table past that, so that a response of thousands of
// properties costs no square of them.
class TPropertyIndex {
 public:
  explicit TPropertyIndex(const TShortResponse& r) : r_(r) {
    if (r.Properties.size() <= kScan) return;
    for (std::size_t i = 0; i < r.Properties.size(); ++i) table_.emplace(r.Properties[i].first, i);
  }
  // The first property of that name, or null.
  const std::pair<std::string, std::string>* Find(std::string_view name) const {
    if (r_.Properties.size() <= kScan) {
      for (const auto& p : r_.Properties)
        if (p.first == name) return &p;
      return nullptr;
    }
    const auto it = table_.find(name);
    return it == table_.end() ? nullptr : &r_.Properties[it->second];
  }
  // Whether the property at i is the first of its name.
  bool First(std::size_t i) const { return Find(r_.Properties[i].first) == &r_.Properties[i]; }

 private:
  // The constructor and Find must test the same bound, because at or below it the table stays
  // empty.
  static constexpr std::size_t kScan = 16;
  const TShortResponse& r_;
  std::unordered_map<std::string_view, std::size_t> table_;
};

struct TPropertyCount {
  std::size_t Same = 0, Changed = 0, Added = 0, Removed = 0;
};

void Count(TPropertyCount& count, TDiffKind kind) {
  switch (kind) {
    case TDiffKind::Same:
      ++count.Same;
      break;
    case TDiffKind::Changed:
      ++count.Changed;
      break;
    case TDiffKind::Added:
      ++count.Added;
      break;
    case TDiffKind::Removed:
      ++count.Removed;
      break;
  }
}

// Matches responses by exact href and properties by name, so order plays no part. Where an href or
// a property name repeats, the first one counts and later ones are ignored. The maps hold views
// and pointers into left and right, which must stay unchanged during the call.
std::vector<TPropertyDiff> DiffMultistatus(const TShortMultistatus& left, const TShortMultistatus& right,
                                           TPropertyCount& count) {
  std::unordered_map<std::string_view, const TShortResponse*> rightByHref;
  rightByHref.reserve(right.Responses.size());
  for (const TShortResponse& r : right.Responses) rightByHref.emplace(r.Href, &r);
  std::unordered_set<std::string_view> leftHrefs;
  leftHrefs.reserve(left.Responses.size());
  std::vector<TPropertyDiff> out;
  const auto add = [&](TDiffKind kind, const std::string& href, std::string_view property, std::string_view l,
                       std::string_view r) {
    // Same entries are counted but not stored, so an empty result means no difference was found.
    // DiffAnswers relies on that to set BodiesSame.
    Count(count, kind);
    if (kind != TDiffKind::Same) out.push_back({kind, href, std::string(property), std::string(l), std::string(r)});
  };
  for (const TShortResponse& l : left.Responses) {
    // The set skips repeated hrefs here and also tells the last loop which hrefs the left side
    // has.
    if (!leftHrefs.insert(l.Href).second) continue;
    const auto it = rightByHref.find(l.Href);
    if (it == rightByHref.end()) {
      // A whole response on one side is a single entry with an empty property name; its properties
      // are not listed or counted.
      add(TDiffKind::Removed, l.Href, {}, "response", {});
      continue;
    }
    const TShortResponse& r = *it->second;
    if (l.Status != r.Status)
      add(TDiffKind::Changed, l.Href, {}, "status " + std::to_string(l.Status), "status " + std::to_string(r.Status));
    const TPropertyIndex leftIndex(l), rightIndex(r);
    for (std::size_t i = 0; i < l.Properties.size(); ++i) {
      if (!leftIndex.First(i)) continue;
      const auto& [name, value] = l.Properties[i];
      if (const auto* rp = rightIndex.Find(name))
        add(value == rp->second ? TDiffKind::Same : TDiffKind::Changed, l.Href, name, value, rp->second);
      else
        add(TDiffKind::Removed, l.Href, name, value, {});
    }
    for (std::size_t i = 0; i < r.Properties.size(); ++i)
      if (rightIndex.First(i) && leftIndex.Find(r.Properties[i].first) == nullptr)
        add(TDiffKind::Added, l.Href, r.Properties[i].first, {}, r.Properties[i].second);
  }
  // Inserting into the same set leaves out both the hrefs already handled from the left and
  // repeats within the right.
  for (const TShortResponse& r : right.Responses)
    if (leftHrefs.insert(r.Href).second) add(TDiffKind::Added, r.Href, {}, {}, "response");
  return out;
}

std::string LineCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Sets BodiesSame just when sizes match and both hashes are known and equal; otherwise the flag
// stays as it came in.
void CompareBySizeAndHash(const TAnswerSide& left, const TAnswerSide& right, TAnswerDiff& diff) {
  diff.Body = TBodyComparison::SizeAndHash;
  const auto hash = [](const TAnswerSide& side) {
    // A recorded hash is preferred. Without one, the hash is computed if the body was kept; if
    // not, the empty string stands for unknown.
    if (!side.BodySha256.empty() || !side.BodyKept) return side.BodySha256;
    return Sha256Hex(side.Body);
  };
  const std::string l = hash(left), r = hash(right);
  // A body past the limit is never kept whole (nor held), so its size says why.
  const bool over = left.BodySize > kDiffBodyLimit || right.BodySize > kDiffBodyLimit ||
                    left.Body.size() > kDiffBodyLimit || right.Body.size() > kDiffBodyLimit;
  const std::string why = over ? "over 16 MiB, so compared by size and SHA-256 only"
                               : "not both kept in full, so compared by size and SHA-256 only";
  std::string words = "The bodies (" + Bytes(left.BodySize) + " and " + Bytes(right.BodySize) + ") are " + why + ": ";
  // The order of the cases matters: unknown hashes must be caught before l == r, or two empty
  // strings would pass as equal hashes.
  if (left.BodySize != right.BodySize) {
    words += "their sizes differ.";
  } else if (l.empty() || r.empty()) {
    words += "the sizes are the same; a body's hash was not kept, so nothing more can be said.";
  } else if (l == r) {
    diff.BodiesSame = true;
    words += "the same size and the same hash.";
  } else {
    words += "the same size, but the hashes differ.";
  }
  diff.BodyWords = std::move(words);
}

}  // namespace

bool IsVolatileHeader(std::string_view name) {
  const std::string lower = LowerCase(Trim(name));
  return std::find(std::begin(kVolatile), std::end(kVolatile), lower) != std::end(kVolatile);
}

// Volatile headers are still listed in the diff but do not make the answers count as changed.
bool TAnswerDiff::Changed() const {
  if (StatusChanged || !BodiesSame) return true;
  return std::any_of(Headers.begin(), Headers.end(),
                     [](const THeaderDiff& h) { return h.Kind != TDiffKind::Same && !h.Volatile; });
}

// Gives a line diff in reading order. Equal lines at both ends are cut off first, and just the
// middle is searched. For A, B, C against A, C, prefix and suffix are both 1, the middle is B
// against nothing, and the result is Same A, Removed B, Same C. A stop returns an empty list,
// which looks like two empty inputs, so the caller must check the token itself.
std::vector<TLineDiff> DiffLines(const TLineList& a, const TLineList& b, std::size_t maxEdits, std::stop_token stop) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  // Both bounds subtract prefix so that no line is counted at both ends. With x, x against x,
  // prefix is 1 and suffix must stay 0.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  // The lines as numbers, so that the walk below compares integers.
  std::unordered_map<std::string_view, int> ids;
  // A new line takes the next free number and a known one keeps its own. Both lists share the map,
  // so equal numbers mean equal lines. The keys are views into a and b.
  const auto idsOf = [&](const TLineList& lines) {
    std::vector<int> out;
    out.reserve(lines.size() - prefix - suffix);
    for (std::size_t i = prefix; i + suffix < lines.size(); ++i)
      out.push_back(ids.emplace(lines[i], static_cast<int>(ids.size())).first->second);
    return out;
  };
  const std::vector<int> A = idsOf(a), B = idsOf(b);
  const int n = static_cast<int>(A.size()), m = static_cast<int>(B.size());

  std::vector<TLineDiff> middle;  // built backwards
  // Myers' walk: after d edits, v[k] is the furthest x on diagonal k. Each
  // step's v is kept for the way back, over -d..d only.
  const int most = static_cast<int>(std::min<std::size_t>(maxEdits, std::size_t(n) + std::size_t(m)));
  std::vector<std::vector<int>> trace;
  // Step d reads diagonals from -d-1 to d+1, so the width is 2 * most + 3, and off = most + 1
  // keeps the lowest index at 0.
  std::vector<int> v(2 * std::size_t(most) + 3, 0);
  const int off = most + 1;
  int found = -1;
  for (int d = 0; d <= most && found < 0; ++d) {
    if (stop.stop_requested()) return {};
    for (int k = -d; k <= d; k += 2) {
      // A step from diagonal k + 1 keeps x and takes a line of B (Added); one from k - 1 moves x
      // on and takes a line of A (Removed). Diagonals go by twos, so the neighbours read here
      // still hold the values of step d - 1.
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && A[x] == B[y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) found = d;
    }
    // Step d stores 2d + 1 numbers, (most + 1) squared in all. At the 4000 edits DiffAnswers
    // allows, that is 16,008,001 ints, so raising the limit costs memory by the square.
    trace.emplace_back(v.begin() + off - d, v.begin() + off + d + 1);
  }
  // Over the edit limit, the whole middle is shown as removed and then added. The added lines are
  // pushed first because middle is reversed at the end.
  if (found < 0) {
    for (std::size_t i = b.size() - suffix; i-- > prefix;) middle.push_back({TDiffKind::Added, b[i]});
    for (std::size_t i = a.size() - suffix; i-- > prefix;) middle.push_back({TDiffKind::Removed, a[i]});
  } else {
    int x = n, y = m;
    // Retraces the path from the end. Each round repeats the forward choice of diagonal from the
    // values of step d - 1, emits the run of equal lines, then the one edit before it. The
    // condition for prevK must match the one in the forward walk, or the path goes astray.
    for (int d = found; d > 0; --d) {
      const std::vector<int>& prev = trace[d - 1];  // k from -(d-1)
      const auto at = [&](int k) { return prev[k + d - 1]; };
      const int k = x - y;
      const int prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
      const int prevX = at(prevK), prevY = prevX - prevK;
      while (x > prevX && y > prevY) {
        --x, --y;
        middle.push_back({TDiffKind::Same, a[prefix + x]});
      }
      if (x == prevX)
        middle.push_back({TDiffKind::Added, b[prefix + --y]});
      else
        middle.push_back({TDiffKind::Removed, a[prefix + --x]});
    }
    while (x > 0) middle.push_back({TDiffKind::Same, a[prefix + --x]});
  }
  std::vector<TLineDiff> out;
  out.reserve(prefix + middle.size() + suffix);
  for (std::size_t i = 0; i < prefix; ++i) out.push_back({TDiffKind::Same, a[i]});
  out.insert(out.end(), std::make_move_iterator(middle.rbegin()), std::make_move_iterator(middle.rend()));
  for (std::size_t i = a.size() - suffix; i < a.size(); ++i) out.push_back({TDiffKind::Same, a[i]});
  return out;
}

// Status and headers are filled in first, so they are complete even when the body comparison is
// stopped.
TAnswerDiff DiffAnswers(const TAnswerSide& left, const TAnswerSide& right, std::stop_token stop) {
  TAnswerDiff diff;
  const THead l = FinalHead(left.Head), r = FinalHead(right.Head);
  diff.LeftStatus = l.Status;
  diff.RightStatus = r.Status;
  diff.StatusChanged = l.Status != r.Status;
  diff.Headers = DiffHeaders(l.Lines, r.Lines);

  if (!left.BodyKept || !right.BodyKept || left.Body.size() > kDiffBodyLimit || right.Body.size() > kDiffBodyLimit) {
    CompareBySizeAndHash(left, right, diff);
    return diff;
  }
  // Byte equality is the first verdict. The multistatus branch may replace it; the line comparison
  // keeps it.
  diff.BodiesSame = left.Body == right.Body;
  std::string unread;
  // Two empty bodies (the answers to HEAD) have nothing to read.
  if (StatusCodeOf(l.Status) == 207 && StatusCodeOf(r.Status) == 207 && !(left.Body.empty() && right.Body.empty())) {
    // The two bodies are read at once, one on a thread of its own: reading
    // is most of the cost, and the two readings share nothing.
    TShortMultistatus lm;
    std::thread reading([&] { lm = ReadShort(left.Body, stop); });
    const TShortMultistatus rm = ReadShort(right.Body, stop);
    // The join must come before the first use of lm, which the other thread writes.
    reading.join();
    // A stop that arrives after both readings finished also ends here, before the comparison
    // starts.
    if (lm.Stopped || rm.Stopped || stop.stop_requested()) {
      diff.Stopped = true;
      return diff;
    }
    if (lm.Problem == TReadProblem::None && rm.Problem == TReadProblem::None) {
      diff.Body = TBodyComparison::Multistatus;
      TPropertyCount count;
      diff.Properties = DiffMultistatus(lm, rm, count);
      // Equal in content is equal here: the order of responses is the server's choice.
      diff.BodiesSame = diff.Properties.empty();
      diff.BodyWords = diff.BodiesSame
                           ? "The multistatus bodies hold the same responses and properties (" +
                                 std::to_string(count.Same) + " compared per href and property" +
                                 (left.Body == right.Body ? ")." : "; only their order or layout differs).")
                           : "Compared per href and property: " + std::to_string(count.Changed) + " changed, " +
                                 std::to_string(count.Added) + " added, " + std::to_string(count.Removed) +
                                 " removed, " + std::to_string(count.Same) + " the same.";
      return diff;
    }
    // If both bodies failed, the left one's error is the one shown.
    unread = " (a multistatus body could not be read: " + (lm.Problem != TReadProblem::None ? lm.Error : rm.Error) +
             "; compared line by line)";
  }
  diff.Body = TBodyComparison::Lines;
  diff.BodyLines = DiffLines(TextToLines(left.Body), TextToLines(right.Body), 4000, stop);
  if (stop.stop_requested()) {
    diff.Stopped = true;
    return diff;
  }
  std::size_t added = 0, removed = 0;
  for (const TLineDiff& line : diff.BodyLines) {
    if (line.Kind == TDiffKind::Added) ++added;
    if (line.Kind == TDiffKind::Removed) ++removed;
  }
  // Byte equality is tested before the line counts, because bodies with different bytes can still
  // split into equal lines, which is the second case.
  if (diff.BodiesSame)
    diff.BodyWords = "The bodies are the same (" + Bytes(left.Body.size()) + ")" + unread + ".";
  else if (added == 0 && removed == 0)
    diff.BodyWords = "The bodies differ only in their line ends" + unread + ".";
  else
    diff.BodyWords = LineCount(removed) + " removed, " + std::to_string(added) + " added" + unread + ".";
  return diff;
}

}  // namespace halvorn
