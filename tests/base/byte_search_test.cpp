/*
 * Checks the forward, backward and counting byte searches against a plain byte-by-byte matcher.
 * One table of texts and needles feeds the stepping and counting tests: the reference works out
 * the expected offsets for each case, and the search must yield the same offsets in the same
 * order. The counter is driven in slices of several widths and, in one test, over ranges of the
 * text. The last test searches a 7 MiB text with matches at chosen places.
 */
#include "base/byte_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

// Every match start, byte by byte: the reference for the searches.
std::vector<std::size_t> SlowMatches(std::string_view text, const TByteNeedle& needle) {
  // Folds A to Z and leaves other bytes alone, so \xc3\xa9 and \xc3\x89 stay different even
  // without case.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::vector<std::size_t> at;
  const std::string_view n = needle.Bytes;
  // Adding n.size() to i, rather than subtracting it from text.size(), avoids unsigned wraparound
  // when the needle is longer: 0 + 3 <= 2 ends the loop at once.
  for (std::size_t i = 0; !n.empty() && i + n.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k)
      same = needle.MatchCase ? text[i + k] == n[k] : lower(text[i + k]) == lower(n[k]);
    // i moves on by one after a match too, so overlaps count: "aa" in "aaaaa" gives 0, 1, 2, 3.
    if (same) at.push_back(i);
  }
  return at;
}

struct Case {
  const char* name;
  std::string text;
  TByteNeedle needle;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"exact case", "One one ONE oNe", {"one", true}},
      {"without case", "One one ONE oNe", {"one", false}},
      {"without case, first byte no letter", "-A -a -b", {"-a", false}},
      {"overlapping", "aaaaa", {"aa", true}},
      {"other bytes exact without case", "\xc3\xa9 \xc3\x89 \xff\x00z", {std::string("\xff\x00Z", 3), false}},
      {"needle longer than text", "ab", {"abc", false}},
      {"empty needle finds nothing", "abc", {"", true}},
      {"empty text", "", {"a", false}},
  };
  return cases;
}

TEST(ByteSearch, ForwardAndBackwardStepThroughEveryMatch) {
  for (const Case& c : Cases()) {
    const auto expected = SlowMatches(c.text, c.needle);
    std::vector<std::size_t> forward;
    for (std::size_t at = FindForward(c.text, c.needle, 0); at != kNoMatch; at = FindForward(c.text, c.needle, at + 1))
      forward.push_back(at);
    EXPECT_EQ(forward, expected) << c.name;
    std::vector<std::size_t> backward;
    // The offset passed back is the match just found, so each result must lie before it, or the
    // loop would not end.
    for (std::size_t at = FindBackward(c.text, c.needle, c.text.size()); at != kNoMatch;
         at = FindBackward(c.text, c.needle, at))
      backward.insert(backward.begin(), at);
    EXPECT_EQ(backward, expected) << c.name;
  }
}

TEST(ByteSearch, CountingInSlicesFindsEachMatchOnce) {
  // Slices of every width from 1 byte: matches across slice edges are counted
  // once, and the ordinal of each match is its place.
  for (const Case& c : Cases()) {
    const auto expected = SlowMatches(c.text, c.needle);
    for (std::size_t slice = 1; slice <= c.text.size() + 1; ++slice) {
      TMatchCounter counter;
      counter.Start(c.needle);
      int turns = 0;
      while (!counter.Step(c.text, slice)) ASSERT_LT(++turns, 1000) << c.name;
      ASSERT_EQ(counter.Count(), expected.size()) << c.name << " slice " << slice;
      for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(counter.OrdinalOf(expected[i]), i + 1) << c.name;
      // One byte past the first match has an ordinal only if another match starts there, as with 0
      // and 1 for "aa" in "aaaaa"; otherwise it is 0.
      if (!expected.empty())
        EXPECT_EQ(counter.OrdinalOf(expected[0] + 1) != 0, expected.size() > 1 && expected[1] == expected[0] + 1);
    }
  }
}

TEST(ByteSearch, CountingARangeTakesTheMatchesThatStartInIt) {
  // Every range and slice width: the matches starting in [from, to) and no
  // others, handed over in order by TakeKept between steps.
  for (const Case& c : Cases()) {
    const auto all = SlowMatches(c.text, c.needle);
    for (std::size_t from = 0; from <= c.text.size(); ++from)
      for (std::size_t to = from; to <= c.text.size() + 1; ++to) {
        std::vector<std::size_t> expected;
        for (std::size_t at : all)
          if (at >= from && at < to) expected.push_back(at);
        for (std::size_t slice = 1; slice <= 3; ++slice) {
          TMatchCounter counter;
          counter.Start(c.needle, from, to);
          std::vector<std::size_t> taken;
          for (int turns = 0; !counter.Done(); ++turns) {
            ASSERT_LT(turns, 1000) << c.name;
            counter.Step(c.text, slice);
            // Taken after the final step too, so what that step kept is not lost when Done ends
            // the loop.
            for (std::size_t at : counter.TakeKept()) taken.push_back(at);
          }
          ASSERT_EQ(counter.Count(), expected.size()) << c.name << " [" << from << ", " << to << ") slice " << slice;
          ASSERT_EQ(taken, expected) << c.name << " [" << from << ", " << to << ") slice " << slice;
        }
      }
  }
}

TEST(ByteSearch, BackwardCrossesItsWindowsInALargeText) {
  // Matches 3 MiB apart, so backward search goes through several windows,
  // with one match straddling a window's edge.
  std::string text(7u << 20, '.');
  // The second match starts 2 bytes before 1 MiB and so has two bytes on each side of it; the last
  // one ends with the text's final byte.
  const std::size_t at[] = {5, (1u << 20) - 2, 3u << 20, (7u << 20) - 4};
  for (std::size_t a : at) text.replace(a, 4, "MaTc");
  const TByteNeedle needle{"matc", false};
  std::size_t before = text.size();
  for (int i = 3; i >= 0; --i) {
    before = FindBackward(text, needle, before);
    ASSERT_EQ(before, at[i]);
  }
  EXPECT_EQ(FindBackward(text, needle, before), kNoMatch);
  EXPECT_EQ(FindForward(text, {"matc", true}, 0), kNoMatch);
}

}  // namespace
}  // namespace halvorn
