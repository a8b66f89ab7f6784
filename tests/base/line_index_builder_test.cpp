#include "base/line_index_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

// Lines as the reference reads them: [start, end) without the break.
std::vector<std::pair<std::size_t, std::size_t>> Spans(const TLineIndex& index, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < index.Count(); ++i) spans.emplace_back(index.Start(text, i), index.End(text, i));
  return spans;
}

// The text given to a builder the way a body arrives: in one buffer that
// grows, each call seeing all of it so far.
TLineIndex Piecewise(const std::string& text, const std::vector<std::size_t>& cuts) {
  std::string buffer;
  buffer.reserve(text.size());  // stays in place, as a body's reservation does
  TLineIndexBuilder builder;
  for (const std::size_t cut : cuts) {
    buffer.append(text, buffer.size(), cut - buffer.size());
    builder.Add(buffer);
  }
  buffer.append(text, buffer.size());
  return builder.Finish(buffer);
}

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

struct Case {
  const char* name;
  std::string text;
};

// Texts whose awkward places an arrival may split: a CR LF pair, empty
// lines, a CR as the last byte, no final break, blocks of exactly 64 lines,
// and lines too wide for a block to be scanned.
std::vector<Case> Cases() {
  const std::string wide(TLineIndex::kScanSpan / 8, 'w');
  return {
      {"CR LF lines", "ab\r\ncd\r\nef\r\n"},
      {"CR then LF as two breaks", "a\n\rb\r\r\nc"},
      {"CR alone, last byte", "x\ry\r"},
      {"empty lines of every kind", "\n\n\r\n\r\r\n\n"},
      {"no final break", "one\ntwo\nthree"},
      {"one byte", "z"},
      {"a break alone", "\r"},
      {"64 lines exactly", Repeat("line\n", 64)},
      {"65 lines", Repeat("line\r\n", 65)},
      {"128 lines, no final break", Repeat("l\n", 127) + "l"},
      {"wide lines: every start kept", Repeat(wide + "\r\n", 70)},
      {"wide and short blocks mixed", Repeat(Repeat("s\n", 64) + Repeat(wide + "\n", 64), 2) + "tail"},
  };
}

TEST(LineIndexBuilder, EveryCutIntoTwoArrivalsGivesTheOnePassIndex) {
  for (const Case& c : Cases()) {
    const TLineIndex whole(c.text);
    // Every place near a line end and every 97th elsewhere (every place in
    // the short texts), and every pair of places for the short texts.
    const auto nearBreak = [&c](std::size_t a) {
      for (std::size_t k = a < 3 ? 0 : a - 3; k < std::min(a + 3, c.text.size()); ++k)
        if (c.text[k] == '\r' || c.text[k] == '\n') return true;
      return false;
    };
    for (std::size_t a = 0; a <= c.text.size(); ++a) {
      if (c.text.size() > 1000 && a % 97 != 0 && !nearBreak(a)) continue;
      ASSERT_EQ(Piecewise(c.text, {a}), whole) << c.name << ", cut at " << a;
      if (c.text.size() > 40) continue;
      for (std::size_t b = a; b <= c.text.size(); ++b)
        ASSERT_EQ(Piecewise(c.text, {a, b}), whole) << c.name << ", cuts at " << a << " and " << b;
    }
  }
}

TEST(LineIndexBuilder, ArrivalsOfEverySizeOnALongMix) {
  // Random letters and line ends, long lines among short ones, given in
  // arrivals of one byte up to many kilobytes.
  std::uint32_t seed = 5;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  const char* const breaks[] = {"\n", "\r\n", "\r", "\n\r"};
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text.append(next() % 7 == 0 ? 200 + next() % 400 : next() % 5, static_cast<char>('a' + i % 26));
    text += breaks[next() % 4];
  }
  const TLineIndex whole(text);
  for (const std::size_t step : {1u, 2u, 3u, 63u, 64u, 65u, 4096u, 8193u}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < text.size(); at += step) cuts.push_back(at);
    const TLineIndex built = Piecewise(text, cuts);
    ASSERT_EQ(built, whole) << "arrivals of " << step;
    EXPECT_EQ(Spans(built, text), Spans(whole, text));
  }
}

TEST(LineIndexBuilder, AnotherBufferOrAShorterTextStartsOver) {
  const std::string first = "old\nlines\r\nhere\n";
  const std::string text = "new\r\ntext that is longer\n\nend";
  // Another buffer (a retry's body after the first answer's) longer than
  // the first text: nothing of the first is kept.
  {
    TLineIndexBuilder builder;
    builder.Add(first);
    EXPECT_EQ(builder.Finish(text), TLineIndex(text));
  }
  // The same buffer cut back (a piece that broke off), then a new text in it.
  {
    std::string buffer = first;
    buffer.reserve(64);
    TLineIndexBuilder builder;
    builder.Add(buffer);
    buffer.resize(5);
    EXPECT_EQ(builder.Finish(buffer), TLineIndex(buffer));
  }
  // An empty view between two texts in one buffer: the second is a new text
  // even where it is longer than the first.
  {
    std::string buffer = first;
    buffer.reserve(64);
    const char* const place = buffer.data();
    TLineIndexBuilder builder;
    builder.Add(buffer);
    builder.Add(std::string_view());
    buffer.assign(text);
    ASSERT_EQ(buffer.data(), place);
    EXPECT_EQ(builder.Finish(buffer), TLineIndex(text));
  }
  // Finish leaves the builder empty for the next text.
  {
    TLineIndexBuilder builder;
    EXPECT_EQ(builder.Finish(first), TLineIndex(first));
    EXPECT_EQ(builder.Seen(), 0u);
    EXPECT_EQ(builder.Finish(std::string_view()), TLineIndex());
  }
}

}  // namespace
}  // namespace halvorn
