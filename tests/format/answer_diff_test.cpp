// Two answers compared: headers paired by name, bodies by line, two 207s per
// href and property, bodies past the bound by size and hash.
#include "format/answer_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stop_token>

#include "format/history_store.h"

namespace halvorn {
namespace {

// The diff as one line per entry: "=a", "-b", "+c"; a slow obvious check
// that it rebuilds both sides follows in the tests.
std::string Picture(const std::vector<TLineDiff>& diff) {
  std::string out;
  // Each entry ends with a space, the last one included, so an expected picture has to end with
  // one too. Any kind other than Same and Added shows as "-".
  for (const TLineDiff& d : diff)
    out += std::string(d.Kind == TDiffKind::Same ? "=" : d.Kind == TDiffKind::Added ? "+" : "-") + d.Text + " ";
  return out;
}

// Makes each letter a line of its own: "ab" becomes the two lines "a" and "b", and an empty text
// becomes no lines at all.
TLineList Lines(std::string_view letters) {
  TLineList out;
  for (char c : letters) out.emplace_back(1, c);
  return out;
}

// Unchanged lines go to both sides, removed ones to the left only and added ones to the right
// only. This proves a diff correct, not short: removing everything and adding everything would
// pass too.
void ExpectRebuilds(const std::vector<TLineDiff>& diff, const TLineList& a, const TLineList& b) {
  TLineList left, right;
  for (const TLineDiff& d : diff) {
    if (d.Kind != TDiffKind::Added) left.push_back(d.Text);
    if (d.Kind != TDiffKind::Removed) right.push_back(d.Text);
  }
  EXPECT_EQ(left, a);
  EXPECT_EQ(right, b);
}

TEST(DiffLines, ShortestEditTable) {
  // The edits are the removed and added lines together, that is both lengths less twice the
  // longest common subsequence. "abcabba" and "cbabac" share 4 letters, so 7 + 6 - 2 * 4 = 5;
  // "abcdef" and "fedcba" share only 1, so 12 - 2 = 10.
  struct Case {
    const char* a;
    const char* b;
    std::size_t edits;
  } cases[] = {
      {"", "", 0},         {"abc", "abc", 0},        {"", "ab", 2},
      {"ab", "", 2},       {"abc", "abxc", 1},       {"abcabba", "cbabac", 5},
      {"xaby", "xcdy", 4}, {"abcdef", "fedcba", 10}, {"aaaa", "aaba", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " -> " + c.b);
    const auto diff = DiffLines(Lines(c.a), Lines(c.b));
    ExpectRebuilds(diff, Lines(c.a), Lines(c.b));
    // Checked beside the rebuilding, since only the count shows that the diff is the shortest one.
    EXPECT_EQ(std::count_if(diff.begin(), diff.end(), [](const TLineDiff& d) { return d.Kind != TDiffKind::Same; }),
              static_cast<long>(c.edits))
        << Picture(diff);
  }
}

TEST(DiffLines, RandomEditsRebuildBothSides) {
  // The fixed seed gives the same 200 pairs on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string a, b;
    // The length is drawn once, when the loop starts, and runs from 0 to 29, so empty sides occur.
    // Four letters only make for many matches that compete with each other.
    for (int i = int(random() % 30); i > 0; --i) a += char('a' + random() % 4);
    for (int i = int(random() % 30); i > 0; --i) b += char('a' + random() % 4);
    ExpectRebuilds(DiffLines(Lines(a), Lines(b)), Lines(a), Lines(b));
  }
}

TEST(DiffLines, PastTheBoundTheMiddleIsUnaligned) {
  // The common x and y are kept in any case. The middle, "abcd" to "efgh", would take 8 edits,
  // more than the bound of 3, so it is given as all removed and then all added.
  const auto diff = DiffLines(Lines("xabcdy"), Lines("xefghy"), 3);
  ExpectRebuilds(diff, Lines("xabcdy"), Lines("xefghy"));
  EXPECT_EQ(Picture(diff), "=x -a -b -c -d +e +f +g +h =y ");
}

// The size follows from the body given. A side that stands for a body that was not kept has to set
// its size, hash and BodyKept afterwards.
TAnswerSide Side(TLineList head, std::string_view body) {
  TAnswerSide side;
  side.Head = std::move(head);
  side.Body = body;
  side.BodySize = body.size();
  return side;
}

TEST(DiffAnswers, HeadersPairByNameAndPlace) {
  // Names match regardless of case, as "Date" and "date" do here. Of the repeated Set-Cookie lines
  // the first pairs with the first, and the second is left without a partner.
  const TAnswerDiff diff = DiffAnswers(
      Side({"HTTP/1.1 100 Continue", "HTTP/1.1 200 OK", "Date: Mon, 01 Jan 2027 10:00:00 GMT", "ETag: \"1\"",
            "Set-Cookie: a=***", "Set-Cookie: b=***", "Server: one"},
           "x\n"),
      Side({"HTTP/1.1 200 OK", "date: Mon, 01 Jan 2027 10:00:05 GMT", "ETag: \"2\"", "Set-Cookie: a=***", "Allow: GET"},
           "x\n"));
  EXPECT_FALSE(diff.StatusChanged);  // the interim answer is not the status
  // Rows follow the order of the left side, with headers found only on the right after them. A
  // paired row takes its name from the left, hence "Date" and not "date".
  struct Row {
    TDiffKind kind;
    const char* name;
    bool volatileLine;
  } expected[] = {{TDiffKind::Changed, "Date", true},     {TDiffKind::Changed, "ETag", false},
                  {TDiffKind::Same, "Set-Cookie", false}, {TDiffKind::Removed, "Set-Cookie", false},
                  {TDiffKind::Removed, "Server", false},  {TDiffKind::Added, "Allow", false}};
  // Stops the test when the number differs, since the loop below indexes both lists together.
  ASSERT_EQ(diff.Headers.size(), std::size(expected));
  for (std::size_t i = 0; i < diff.Headers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(diff.Headers[i].Kind, expected[i].kind);
    EXPECT_EQ(diff.Headers[i].Name, expected[i].name);
    EXPECT_EQ(diff.Headers[i].Volatile, expected[i].volatileLine);
  }
  // Changed lines that are not volatile, such as the ETag, are what make the answers differ.
  EXPECT_TRUE(diff.Changed());
}

TEST(DiffAnswers, OnlyVolatileLinesIsNoChange) {
  // Date and Age differ in value, but both are volatile, so they alone do not make the answers
  // differ.
  const TAnswerDiff diff = DiffAnswers(Side({"HTTP/1.1 200 OK", "Date: one", "Age: 3"}, "a\nb\n"),
                                       Side({"HTTP/1.1 200 OK", "Date: two", "Age: 9"}, "a\nb\n"));
  EXPECT_TRUE(diff.BodiesSame);
  EXPECT_FALSE(diff.Changed());
  EXPECT_NE(diff.BodyWords.find("same"), std::string::npos);
}

// In /b/ the property getctag stands in a propstat of its own with status 404: a property reported
// as missing takes part in the comparison as well. It is in the DAV: namespace here, which the
// expected name below follows.
constexpr std::string_view kMultistatusA = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">
 <d:response><d:href>/a/</d:href><d:propstat><d:prop>
   <d:displayname>Alice</d:displayname><d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>
 </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/b/</d:href><d:propstat><d:prop><d:getetag>"7"</d:getetag></d:prop>
   <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
   <d:propstat><d:prop><d:getctag/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>
</d:multistatus>)";

// The same responses and properties, in another order and layout.
constexpr std::string_view kMultistatusReordered = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:"><response><href>/b/</href>
<propstat><prop><getctag/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
<propstat><prop><getetag>"7"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>
<response><href>/a/</href><propstat><prop><resourcetype><collection/><addressbook xmlns="urn:ietf:params:xml:ns:carddav"/></resourcetype>
<displayname>Alice</displayname></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";

// Against the first text, /a/ loses addressbook from its resourcetype, /b/ has a new ETag and no
// getctag, and /c/ is new. The display name of /a/ stays, so it must not turn up in the result.
constexpr std::string_view kMultistatusChanged = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:"><response><href>/b/</href>
<propstat><prop><getetag>"8"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>
<response><href>/c/</href><propstat><prop><displayname>Carol</displayname></prop><status>HTTP/1.1 200 OK</status></propstat></response>
<response><href>/a/</href><propstat><prop><resourcetype><collection/></resourcetype>
<displayname>Alice</displayname></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";

TEST(DiffAnswers, MultistatusPerHrefAndProperty) {
  const TLineList head = {"HTTP/1.1 207 Multi-Status", "Content-Type: application/xml"};
  const TAnswerDiff same = DiffAnswers(Side(head, kMultistatusA), Side(head, kMultistatusReordered));
  // Shows that the bodies were compared as multistatus; by lines, the other order and layout would
  // have made them differ.
  EXPECT_EQ(same.Body, TBodyComparison::Multistatus);
  EXPECT_TRUE(same.Properties.empty());
  EXPECT_TRUE(same.BodiesSame);
  EXPECT_FALSE(same.Changed()) << same.BodyWords;

  const TAnswerDiff changed = DiffAnswers(Side(head, kMultistatusA), Side(head, kMultistatusChanged));
  ASSERT_EQ(changed.Body, TBodyComparison::Multistatus);
  // The rows follow the left text, /a/ before /b/, though the right one starts with /b/. The new
  // response /c/ comes last and takes a single row for the whole of it, not one for its display
  // name.
  struct Row {
    TDiffKind kind;
    const char* href;
    const char* property;
  } expected[] = {{TDiffKind::Changed, "/a/", "DAV:|resourcetype"},
                  {TDiffKind::Changed, "/b/", "DAV:|getetag"},
                  {TDiffKind::Removed, "/b/", "DAV:|getctag"},
                  {TDiffKind::Added, "/c/", ""}};
  ASSERT_EQ(changed.Properties.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changed.Properties[i].Kind, expected[i].kind);
    EXPECT_EQ(changed.Properties[i].Href, expected[i].href);
    EXPECT_EQ(changed.Properties[i].Property, expected[i].property);
  }
  // The quotes are part of the ETag's value and stay in it.
  EXPECT_EQ(changed.Properties[1].Left, "\"7\"");
  EXPECT_EQ(changed.Properties[1].Right, "\"8\"");
  EXPECT_TRUE(changed.Changed());
}

// A response of many properties pairs them by name as one of a few does:
// the first of a repeated name counts, in either order.
TEST(DiffAnswers, ManyPropertiesPairByName) {
  // Each property pN holds its own number N, except the one at changedAt, which holds 1000, a
  // value no other property has. With -1 no index matches and nothing is changed.
  const auto body = [](int changedAt, bool reversed) {
    std::vector<std::string> props;
    for (int i = 0; i < 40; ++i)
      props.push_back("<x:p" + std::to_string(i) + ">" + std::to_string(i == changedAt ? 1000 : i) + "</x:p" +
                      std::to_string(i) + ">");
    // Reversing puts partners far apart, so pairing by place would fail. If the last repeat
    // counted, p3 would read "repeat" on the left and 3 on the right, and even the equal pair
    // would show a change.
    if (reversed)
      std::reverse(props.begin(), props.end());
    else
      props.push_back("<x:p3>repeat</x:p3>");  // a repeat on the left alone: the first one counts
    std::string text =
        "<d:multistatus xmlns:d=\"DAV:\" xmlns:x=\"urn:x\"><d:response><d:href>/m/</d:href>"
        "<d:propstat><d:prop>";
    for (const std::string& p : props) text += p;
    return text + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
  };
  const TLineList head = {"HTTP/1.1 207 Multi-Status"};
  const std::string left = body(-1, false), same = body(-1, true), changed = body(17, true);
  const TAnswerDiff none = DiffAnswers(Side(head, left), Side(head, same));
  EXPECT_EQ(none.Body, TBodyComparison::Multistatus);
  EXPECT_TRUE(none.Properties.empty()) << none.BodyWords;
  const TAnswerDiff one = DiffAnswers(Side(head, left), Side(head, changed));
  ASSERT_EQ(one.Properties.size(), 1u) << one.BodyWords;
  EXPECT_EQ(one.Properties[0].Property, "urn:x|p17");
  EXPECT_EQ(one.Properties[0].Right, "1000");
  // 1 and 39 make 40, the number of different names: the repeated p3 is not counted a second time.
  EXPECT_NE(one.BodyWords.find("1 changed, 0 added, 0 removed, 39 the same"), std::string::npos) << one.BodyWords;
}

// A compare asked to stop says so and holds nothing to show.
TEST(DiffAnswers, StopRequestedEndsEarly) {
  // The stop is requested before the comparison begins, so the outcome does not depend on timing.
  std::stop_source stop;
  stop.request_stop();
  const TLineList status207 = {"HTTP/1.1 207 Multi-Status"}, status200 = {"HTTP/1.1 200 OK"};
  // Both ways of comparing a body have to heed the token, so a multistatus pair and a pair
  // compared by lines are each tried.
  const TAnswerDiff ms =
      DiffAnswers(Side(status207, kMultistatusA), Side(status207, kMultistatusChanged), stop.get_token());
  EXPECT_TRUE(ms.Stopped);
  EXPECT_TRUE(ms.Properties.empty());
  const TAnswerDiff lines = DiffAnswers(Side(status200, "a\nb\n"), Side(status200, "a\nc\n"), stop.get_token());
  EXPECT_TRUE(lines.Stopped);
  // The same two bodies without a token are compared to the end, which ties the early end to the
  // request and not to the input.
  EXPECT_FALSE(DiffAnswers(Side(status200, "a\nb\n"), Side(status200, "a\nc\n")).Stopped);
}

TEST(DiffAnswers, BrokenMultistatusFallsBackToLines) {
  const TLineList head = {"HTTP/1.1 207 Multi-Status"};
  // Only the left body is broken; one unreadable side is enough to compare both by lines.
  const TAnswerDiff diff = DiffAnswers(Side(head, "<multistatus>\n<oops>\n"), Side(head, kMultistatusA));
  EXPECT_EQ(diff.Body, TBodyComparison::Lines);
  EXPECT_NE(diff.BodyWords.find("could not be read"), std::string::npos);
  // The fallback still gives the reader something to look at, besides the words that say why.
  EXPECT_FALSE(diff.BodyLines.empty());
}

// Two 207s without bodies (answers to HEAD) are the same, not unreadable.
TEST(DiffAnswers, EmptyMultistatusBodiesAreTheSame) {
  // Nothing can be parsed from an empty body, so this pair has to be recognised as equal before it
  // is treated as a broken multistatus.
  const TLineList head = {"HTTP/1.1 207 Multi-Status"};
  const TAnswerDiff diff = DiffAnswers(Side(head, ""), Side(head, ""));
  EXPECT_TRUE(diff.BodiesSame);
  EXPECT_FALSE(diff.Changed()) << diff.BodyWords;
  EXPECT_EQ(diff.BodyWords.find("could not be read"), std::string::npos) << diff.BodyWords;
}

TEST(DiffAnswers, LargeOrUnkeptBodiesBySizeAndHash) {
  // One byte past the limit, the smallest body that is no longer compared by lines.
  const std::string big(kDiffBodyLimit + 1, 'a');
  std::string bigOther = big;
  // The size stays the same, so only the hash can tell the two apart.
  bigOther[100] = 'b';
  const TLineList head = {"HTTP/1.1 200 OK"};
  struct Case {
    const char* name;
    TAnswerSide left, right;
    bool same;
    const char* words;
  };
  // The body is left empty, so the size Side derives would be 0. The real size, 5 MiB, and the
  // hash have to be set by hand, and they are all the comparison has to go on.
  TAnswerSide unkeptA = Side(head, {});
  unkeptA.BodyKept = false;
  unkeptA.BodySize = 5 << 20;
  unkeptA.BodySha256 = Sha256Hex("x");
  TAnswerSide unkeptB = unkeptA;
  TAnswerSide unkeptC = unkeptA;
  // Same size and another hash, the counterpart of unkeptB, which is equal in both.
  unkeptC.BodySha256 = Sha256Hex("y");
  // As the history gives a body past 16 MiB: its size and hash alone.
  TAnswerSide overA = unkeptA;
  // The hash is still that of unkeptA, so in the row that pairs the two only the size differs, and
  // the words must say so.
  overA.BodySize = kDiffBodyLimit + 1;
  TAnswerSide overB = overA;
  // One side is enough to rule out comparing by lines, as the pair of a big body and "small"
  // shows. Where a body is both unkept and over the limit, the words give the limit as the reason.
  const Case cases[] = {
      {"over 16 MiB, equal", Side(head, big), Side(head, big), true, "over 16 MiB"},
      {"over 16 MiB, one byte apart", Side(head, big), Side(head, bigOther), false, "hashes differ"},
      {"over 16 MiB, sizes apart", Side(head, big), Side(head, "small"), false, "sizes differ"},
      {"not kept, same hash", unkeptA, unkeptB, true, "not both kept"},
      {"not kept, other hash", unkeptA, unkeptC, false, "hashes differ"},
      {"not kept, over 16 MiB", overA, overB, true, "over 16 MiB"},
      {"not kept, one over 16 MiB", unkeptA, overA, false,
       "over 16 MiB, so compared by size and SHA-256 only: their "
       "sizes differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnswerDiff diff = DiffAnswers(c.left, c.right);
    EXPECT_EQ(diff.Body, TBodyComparison::SizeAndHash);
    // No line diff is offered, even where both bodies are at hand, as in the first rows.
    EXPECT_TRUE(diff.BodyLines.empty());
    EXPECT_EQ(diff.BodiesSame, c.same);
    EXPECT_NE(diff.BodyWords.find(c.words), std::string::npos) << diff.BodyWords;
  }
}

}  // namespace
}  // namespace halvorn
