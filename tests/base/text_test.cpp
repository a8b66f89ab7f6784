/*
 * Checks the text helpers against literal inputs and results: splitting text into lines, joining
 * lines with LF, ASCII upper-casing, trimming, and number parsing that gives no value for bad
 * input.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

TEST(TextToLines, BreaksAtEveryLineEndAndAddsNoFinalEmptyLine) {
  struct Case {
    std::string text;
    TLineList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two breaks
      {"\r\n", {""}},
      {"a\r\r\n", {"a", ""}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToLines(c.text), c.lines) << c.text;
}

TEST(LinesToText, EndsEveryLineWithLf) {
  EXPECT_EQ(LinesToText({}), "");
  EXPECT_EQ(LinesToText({"a", "", "b"}), "a\n\nb\n");
  // The round trip is exact because each line gets its own LF and the final break adds no empty
  // line.
  EXPECT_EQ(TextToLines(LinesToText({"a", "", "b"})), (TLineList{"a", "", "b"}));
}

TEST(UpperCaseAndTrim, TouchOnlyAsciiAndControlBytes) {
  EXPECT_EQ(UpperCase("héllo-z{}"), "HéLLO-Z{}");
  // The length is passed because the text starts with a NUL, where a plain literal would end.
  EXPECT_EQ(Trim(std::string("\0\t x y \r\n", 9)), "x y");
  EXPECT_EQ(Trim(" \x7f "), "\x7f");
  EXPECT_EQ(Trim("   "), "");
}

TEST(ParseNumbers, AcceptOnlyWholeNumbersInRange) {
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("-5"), -5);
  EXPECT_EQ(ParseInt32("+7"), 7);
  // One past the largest signed 32-bit value gives no result instead of wrapping.
  EXPECT_FALSE(ParseInt32("2147483648"));
  EXPECT_FALSE(ParseInt32("12a"));
  EXPECT_FALSE(ParseInt32(""));
  EXPECT_FALSE(ParseInt32("+-1"));
  EXPECT_EQ(ParseHex32("1a"), 26u);
  EXPECT_EQ(ParseHex32("FFFFFFFF"), 0xffffffffu);
  EXPECT_FALSE(ParseHex32("100000000"));
  EXPECT_FALSE(ParseHex32("xyz"));
  EXPECT_FALSE(ParseHex32("0x10"));
}

}  // namespace
}  // namespace halvorn
