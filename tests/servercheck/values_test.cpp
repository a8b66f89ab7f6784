// The value syntaxes the live-property and GET checks hold answers to.
#include <gtest/gtest.h>

#include "servercheck/values.h"

namespace halvorn {
namespace {

// Runs the readers of dates, entity tags and header lines over fixed texts, good and bad, and
// compares what they give with the expected value beside each text. The first two tests walk
// tables, print the text on a mismatch and go on to the next row. The last one chains its calls:
// the final head is cut from the lines first, then single headers are looked up in it, then one
// value is split into members.
TEST(CheckValues, ImfFixdateReadsOnlyTheFormServersMustSend) {
  const struct {
    const char* text;
    long long seconds;  // -1: not an IMF-fixdate
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},  // a leap day of a year divisible by 400
      {"Sat, 02 Jan 2027 10:00:00 GMT", 1798884000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", -1},  // RFC 850, obsolete
      {"Sun Nov  6 08:49:37 1994", -1},        // asctime, obsolete
      {"Mon, 06 Nov 1994 08:49:37 GMT", -1},   // the wrong day name
      {"Thu, 29 Feb 1900 00:00:00 GMT", -1},   // 1900 has no leap day
      {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
      {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
      {"2027-01-02 10:00", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    const std::optional<long long> read = ImfFixdate(c.text);
    // An unread text gives no value, which becomes -1 here, so -1 can't also stand for a real
    // second in the table.
    EXPECT_EQ(read.value_or(-1), c.seconds) << c.text;
  }
}

TEST(CheckValues, Rfc3339DateTimeAndEntityTag) {
  const struct {
    const char* text;
    bool dateTime;
  } dates[] = {
      {"1985-04-12T23:20:50.52Z", true},   {"1996-12-19T16:39:57-08:00", true},
      {"2027-01-02t10:00:00z", true},      {"1990-12-31T23:59:60Z", true},
      {"1985-04-12 23:20:50Z", false},     {"1985-04-12T23:20:50", false},
      {"1985-13-12T23:20:50Z", false},     {"1985-04-12T23:20:50.Z", false},
      {"1985-04-12T23:20:50+0800", false}, {"yesterday", false},
  };
  for (const auto& c : dates) EXPECT_EQ(IsRfc3339DateTime(c.text), c.dateTime) << c.text;

  const struct {
    const char* text;
    bool tag;
  } tags[] = {
      {"\"abc\"", true},   {"W/\"abc\"", true},  {"\"\"", true},     {"abc", false},
      {"\"a\"b\"", false}, {"w/\"abc\"", false}, {"\"a b\"", false}, {"\"", false},
  };
  for (const auto& c : tags) EXPECT_EQ(IsEntityTag(c.text), c.tag) << c.text;
}

TEST(CheckValues, HeadOfTheAnswerThatCounts) {
  // Two answers in a row, each head ended by an empty line: the ETag of the 401 must not win over
  // that of the 200.
  const TLineList lines = {"HTTP/1.1 401 Unauthorized", "ETag: \"old\"",      "", "HTTP/1.1 200 OK",
                           "etag:  \"new\" ",           "Allow: GET, , HEAD", ""};
  const TLineList head = FinalHead(lines);
  // The name matches in any case and the value comes without the spaces around it.
  EXPECT_EQ(HeadValue(head, "ETag").value_or("none"), "\"new\"");
  EXPECT_FALSE(HeadValue(head, "Last-Modified"));
  EXPECT_FALSE(HeadValue(head, "Allo"));  // a prefix of a name is not the name
  // The empty member between the two commas is dropped.
  EXPECT_EQ(ListMembers(*HeadValue(head, "Allow")), (std::vector<std::string>{"GET", "HEAD"}));
}

}  // namespace
}  // namespace halvorn
