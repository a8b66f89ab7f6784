#include "base/line_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/line_index_builder.h"
#include "base/text.h"

namespace halvorn {
namespace {

struct Span {
  std::size_t start, end;
  bool operator==(const Span&) const = default;
};

// Byte-at-a-time reading of the line rules, the reference for the index.
std::vector<Span> SlowSpans(std::string_view text) {
  std::vector<Span> spans;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] != '\r' && text[i] != '\n') {
      ++i;
      continue;
    }
    spans.push_back({start, i});
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) spans.push_back({start, text.size()});
  return spans;
}

std::vector<Span> IndexSpans(const TLineIndex& index, std::string_view text) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < index.Count(); ++i) spans.push_back({index.Start(text, i), index.End(text, i)});
  return spans;
}

// Every byte's line, from the reference spans: a line owns its break.
void ExpectLineOfEveryByte(const TLineIndex& index, std::string_view text, const std::vector<Span>& spans) {
  std::size_t line = 0;
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    while (line + 1 < spans.size() && spans[line + 1].start <= offset) ++line;
    ASSERT_EQ(index.LineOf(text, offset), line) << offset;
  }
}

TEST(LineIndex, MatchesTheLineRulesOnMixedLineEnds) {
  const std::string cases[] = {
      "",
      "a",
      "\n",
      "\r",
      "\r\n",
      "\n\r",
      "\r\r\n\n",
      "a\r\nb\rc\nd",
      "a\n\nb\n",
      "a\r\r\n",
      "\r\r\r",
      "x\ry\rz",
      "ab\r\n\r\ncd\r",
      std::string("x\0y\r\0\n", 6),
      std::string(70, '\r'),
  };
  for (const auto& text : cases) {
    const TLineIndex index(text);
    EXPECT_EQ(IndexSpans(index, text), SlowSpans(text)) << text;
    EXPECT_EQ(index.TextSize(), text.size());
    TLineList viaIndex;
    for (std::size_t i = 0; i < index.Count(); ++i) viaIndex.emplace_back(index.Line(text, i));
    EXPECT_EQ(TextToLines(text), viaIndex) << text;
  }
}

TEST(LineIndex, MatchesTheLineRulesOnLongRandomMixes) {
  // Bodies of random letters and line ends of every kind, long enough for
  // many 64-line words of the CR LF flags.
  std::uint32_t seed = 7;
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', ' ', '\0'};
  for (int round = 0; round < 20; ++round) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      text += alphabet[(seed >> 16) % sizeof alphabet];
    }
    const TLineIndex index(text);
    const auto expected = SlowSpans(text);
    ASSERT_EQ(IndexSpans(index, text), expected) << "round " << round;
    const TLineList lines = TextToLines(text);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(lines[i], text.substr(expected[i].start, expected[i].end - expected[i].start));
  }
}

TEST(LineIndex, CarriageReturnOnlyTextOfManyLinesSplitsFully) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line\r";
  const TLineIndex index(text);
  ASSERT_EQ(index.Count(), 200000u);
  EXPECT_EQ(index.Line(text, 199999), "line");
  EXPECT_EQ(index.Start(text, 199999), text.size() - 5);
  EXPECT_EQ(TextToLines(text).size(), 200000u);
}

TEST(LineIndex, LineOfFindsTheLineHoldingAByte) {
  const std::string text = "ab\r\n\ncd";  // lines: [0,2) break to 4, [4,4) break to 5, [5,7)
  const TLineIndex index(text);
  ASSERT_EQ(index.Count(), 3u);
  const std::size_t expected[] = {0, 0, 0, 0, 1, 2, 2};
  for (std::size_t offset = 0; offset < text.size(); ++offset)
    EXPECT_EQ(index.LineOf(text, offset), expected[offset]) << offset;
  EXPECT_EQ(index.LineOf(text, text.size()), 2u);
  EXPECT_EQ(TLineIndex().Count(), 0u);
  EXPECT_EQ(TLineIndex(std::string_view()).Count(), 0u);
}

TEST(LineIndex, ShortAndLongLinesMixedAcrossBlocks) {
  // Runs of short lines (scanned blocks) beside runs of long ones (blocks
  // that keep every start), with every kind of line end, and blocks cut at
  // the end of the text at every length.
  std::uint32_t seed = 11;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 12; ++round) {
    std::string text;
    const std::size_t lines = 100 + next() % 400;
    for (std::size_t i = 0; i < lines; ++i) {
      const bool longRun = (i / 70) % 2 == 1;
      text.append(longRun ? 50 + next() % 300 : next() % 4, 'a' + static_cast<char>(i % 26));
      if (i + 1 < lines || round % 2 == 0) text += breaks[next() % 3];
    }
    const TLineIndex index(text);
    const auto expected = SlowSpans(text);
    ASSERT_EQ(IndexSpans(index, text), expected) << "round " << round;
    ExpectLineOfEveryByte(index, text, expected);
    std::size_t widest = 0;
    for (const Span& span : expected) widest = std::max(widest, span.end - span.start);
    EXPECT_EQ(index.Widest(), widest);
  }
}

TEST(LineIndex, StaysSmallBesideTheTextHoweverShortItsLines) {
  // The index of a body must leave room for the body twice over in the
  // window's memory bound: 2-byte lines were the worst case (4 bytes a line).
  struct Case {
    const char* name;
    std::string text;
    double mostPerByte;
  };
  const Case cases[] = {
      {"2-byte lines",
       [] {
         std::string t;
         for (int i = 0; i < 500000; ++i) t += "x\n";
         return t;
       }(),
       0.1},
      {"empty CR LF lines",
       [] {
         std::string t;
         for (int i = 0; i < 500000; ++i) t += "\r\n";
         return t;
       }(),
       0.1},
      {"80-byte lines",
       [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += std::string(79, 'y') + "\n";
         return t;
       }(),
       0.1},
  };
  for (const Case& c : cases) {
    const TLineIndex index(c.text);
    EXPECT_LE(static_cast<double>(index.Footprint()), c.mostPerByte * static_cast<double>(c.text.size())) << c.name;
    EXPECT_EQ(IndexSpans(index, c.text), SlowSpans(c.text)) << c.name;
  }
}

// Where only LF ends a line, a CR is a byte of its line wherever it stands,
// and a head's lines show whole: across short and long lines, and however
// the text arrives.
TEST(LineIndex, WhereOnlyLfEndsALineACrIsPartOfIt) {
  const auto slowLfSpans = [](std::string_view text) {
    std::vector<Span> spans;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      spans.push_back({start, i});
      start = i + 1;
    }
    if (start < text.size()) spans.push_back({start, text.size()});
    return spans;
  };
  std::vector<std::string> texts = {"X-A: 1\rContent-Length: 2\n", "a\r\nb\r\r\n\rc", "\r", "\r\n\n\r",
                                    std::string(70, '\r')};
  std::uint32_t seed = 5;
  const char alphabet[] = {'a', '\r', '\n', '\r', 'b', ' '};
  for (const std::size_t size : {std::size_t{300}, std::size_t{20000}}) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      text += alphabet[(seed >> 16) % sizeof alphabet];
    }
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const TLineIndex index(text, true);
    EXPECT_TRUE(index.LfOnly());
    const auto expected = slowLfSpans(text);
    ASSERT_EQ(IndexSpans(index, text), expected);
    ExpectLineOfEveryByte(index, text, expected);
    for (const std::size_t cut : {std::size_t{1}, text.size() / 2}) {
      TLineIndexBuilder builder(true);
      builder.Add(std::string_view(text).substr(0, cut));
      EXPECT_EQ(builder.Finish(text), index) << cut;
    }
  }
}

}  // namespace
}  // namespace halvorn
