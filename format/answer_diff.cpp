#include "format/answer_diff.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "discovery/multistatus.h"
#include "format/history_store.h"

namespace halvorn {

namespace {

constexpr std::string_view kVolatile[] = {
    "date",      "age",           "expires",         "keep-alive", "x-request-id",     "request-id", "x-correlation-id",
    "x-runtime", "server-timing", "x-response-time", "cf-ray",     "x-amzn-requestid", "x-cache",    "via"};

bool IsStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

// The final answer's status line and header lines, interim answers left out.
struct THead {
  std::string Status;
  TLineList Lines;
};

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

std::string NameOf(std::string_view line) { return Trim(SeparateLeft(line, ":")); }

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
    const std::size_t nth = seen[key]++;
    const auto it = rightByName.find(key);
    if (it != rightByName.end() && nth < it->second.size()) {
      const std::size_t r = it->second[nth];
      rightUsed[r] = true;
      diff.Right = right[r];
      diff.Kind =
          Trim(SeparateRight(line, ":")) == Trim(SeparateRight(right[r], ":")) ? TDiffKind::Same : TDiffKind::Changed;
    } else {
      diff.Kind = TDiffKind::Removed;
    }
    out.push_back(std::move(diff));
  }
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

std::string LocalName(std::string_view qname) {
  const std::size_t bar = qname.rfind('|');
  return std::string(bar == std::string_view::npos ? qname : qname.substr(bar + 1));
}

// A property's value in short: its text, the elements within by name (an
// empty <resourcetype><collection/></resourcetype> has no text), its status.
std::string PropertyValue(const TPropfindProperty& p) {
  std::string value = p.Text;
  if (!p.Elements.empty()) {
    std::string names;
    for (const TPropfindElement& e : p.Elements) names += (names.empty() ? "<" : " <") + LocalName(e.Name) + "/>";
    value += (value.empty() ? "" : " ") + names;
  }
  if (p.Status != 200) value += " (" + std::to_string(p.Status) + ")";
  return value;
}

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

std::vector<TPropertyDiff> DiffMultistatus(const TPropfindResult& left, const TPropfindResult& right,
                                           TPropertyCount& count) {
  std::unordered_map<std::string_view, const TPropfindResponse*> rightByHref;
  for (const TPropfindResponse& r : right.Responses) rightByHref.emplace(r.Href, &r);
  std::unordered_map<std::string_view, bool> leftHrefs;
  std::vector<TPropertyDiff> out;
  const auto add = [&](TDiffKind kind, const std::string& href, std::string property, std::string l, std::string r) {
    Count(count, kind);
    if (kind != TDiffKind::Same) out.push_back({kind, href, std::move(property), std::move(l), std::move(r)});
  };
  for (const TPropfindResponse& l : left.Responses) {
    if (!leftHrefs.emplace(l.Href, true).second) continue;
    const auto it = rightByHref.find(l.Href);
    if (it == rightByHref.end()) {
      add(TDiffKind::Removed, l.Href, {}, "response", {});
      continue;
    }
    const TPropfindResponse& r = *it->second;
    if (l.Status != r.Status)
      add(TDiffKind::Changed, l.Href, {}, "status " + std::to_string(l.Status), "status " + std::to_string(r.Status));
    std::map<std::string, std::string> rightProps;
    for (const TPropfindProperty& p : r.Properties) rightProps.emplace(p.Name, PropertyValue(p));
    std::map<std::string, bool> leftNames;
    for (const TPropfindProperty& p : l.Properties) {
      if (!leftNames.emplace(p.Name, true).second) continue;
      const std::string value = PropertyValue(p);
      const auto rp = rightProps.find(p.Name);
      if (rp == rightProps.end())
        add(TDiffKind::Removed, l.Href, p.Name, value, {});
      else
        add(value == rp->second ? TDiffKind::Same : TDiffKind::Changed, l.Href, p.Name, value, rp->second);
    }
    for (const TPropfindProperty& p : r.Properties)
      if (!leftNames.contains(p.Name)) {
        leftNames.emplace(p.Name, true);
        add(TDiffKind::Added, l.Href, p.Name, {}, PropertyValue(p));
      }
  }
  for (const TPropfindResponse& r : right.Responses)
    if (leftHrefs.emplace(r.Href, true).second) add(TDiffKind::Added, r.Href, {}, {}, "response");
  return out;
}

std::string LineCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

void CompareBySizeAndHash(const TAnswerSide& left, const TAnswerSide& right, TAnswerDiff& diff) {
  diff.Body = TBodyComparison::SizeAndHash;
  const auto hash = [](const TAnswerSide& side) {
    if (!side.BodySha256.empty() || !side.BodyKept) return side.BodySha256;
    return Sha256Hex(side.Body);
  };
  const std::string l = hash(left), r = hash(right);
  const std::string why = left.BodyKept && right.BodyKept
                              ? "over 16 MiB, so compared by size and SHA-256 only"
                              : "not both kept in full, so compared by size and SHA-256 only";
  std::string words = "The bodies (" + Bytes(left.BodySize) + " and " + Bytes(right.BodySize) + ") are " + why + ": ";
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

bool TAnswerDiff::Changed() const {
  if (StatusChanged || !BodiesSame) return true;
  return std::any_of(Headers.begin(), Headers.end(),
                     [](const THeaderDiff& h) { return h.Kind != TDiffKind::Same && !h.Volatile; });
}

std::vector<TLineDiff> DiffLines(const TLineList& a, const TLineList& b, std::size_t maxEdits) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  // The lines as numbers, so that the walk below compares integers.
  std::unordered_map<std::string_view, int> ids;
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
  std::vector<int> v(2 * std::size_t(most) + 3, 0);
  const int off = most + 1;
  int found = -1;
  for (int d = 0; d <= most && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && A[x] == B[y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.emplace_back(v.begin() + off - d, v.begin() + off + d + 1);
  }
  if (found < 0) {
    for (std::size_t i = b.size() - suffix; i-- > prefix;) middle.push_back({TDiffKind::Added, b[i]});
    for (std::size_t i = a.size() - suffix; i-- > prefix;) middle.push_back({TDiffKind::Removed, a[i]});
  } else {
    int x = n, y = m;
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

TAnswerDiff DiffAnswers(const TAnswerSide& left, const TAnswerSide& right) {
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
  diff.BodiesSame = left.Body == right.Body;
  std::string unread;
  if (StatusCodeOf(l.Status) == 207 && StatusCodeOf(r.Status) == 207) {
    const TPropfindResult lm = ReadMultistatus(left.Body), rm = ReadMultistatus(right.Body);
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
    unread = " (a multistatus body could not be read: " + (lm.Problem != TReadProblem::None ? lm.Error : rm.Error) +
             "; compared line by line)";
  }
  diff.Body = TBodyComparison::Lines;
  diff.BodyLines = DiffLines(TextToLines(left.Body), TextToLines(right.Body));
  std::size_t added = 0, removed = 0;
  for (const TLineDiff& line : diff.BodyLines) {
    if (line.Kind == TDiffKind::Added) ++added;
    if (line.Kind == TDiffKind::Removed) ++removed;
  }
  if (diff.BodiesSame)
    diff.BodyWords = "The bodies are the same (" + Bytes(left.Body.size()) + ")" + unread + ".";
  else if (added == 0 && removed == 0)
    diff.BodyWords = "The bodies differ only in their line ends" + unread + ".";
  else
    diff.BodyWords = LineCount(removed) + " removed, " + std::to_string(added) + " added" + unread + ".";
  return diff;
}

}  // namespace halvorn
