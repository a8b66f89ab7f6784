// The chunk decoder fed as a socket feeds it: each read fills the parts of
// the decoder's plan in order, with as many bytes as the read brings. Every
// stream is cut into reads of many sizes, so that size lines, line ends and
// the decoder's guesses of repeating framing fall across reads everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "http/chunk_decoder.h"
#include "tests/fixtures/chunk_feed.h"
#include "tests/fixtures/chunked_bytes.h"

namespace halvorn {
namespace {

using TState = TChunkDecoder::TState;
using testing::ChunkFraming;
using testing::CrLfLine;
using testing::FeedChunks;
using testing::Hex;

const std::vector<std::vector<std::size_t>> kReadPatterns = {
    {SIZE_MAX}, {1},    {2},    {3},    {7},     {4999},  {5000},
    {5001},     {5006}, {5008}, {5009}, {12345}, {65536}, {3, 5005, 17, 9000},
};

TEST(ChunkDecoder, EveryCutOfTheStreamGivesTheSameBody) {
  const std::string body = testing::PatternBytes(100000);
  std::string no_lf = body;  // after a size line ended by CR alone, a LF would be the line end's
  std::replace(no_lf.begin(), no_lf.end(), '\n', 'n');
  const std::string trailer = "X-Trailer: t\r\n\r\n";
  struct Case {
    const char* name;
    std::string body;
    std::string chunks;  // then the last size line and the trailer
    std::string last;
    bool guesses;  // the framing repeats long enough for data to be placed by guess
  } cases[] = {
      {"even chunks", body, ChunkFraming(body, {5000}, &CrLfLine), "0\r\n", true},
      {"even chunks, upper case, leading zeros, extension", body,
       ChunkFraming(body, {0x1388}, [](std::size_t n) { return "0000" + Hex(n) + ";name=\"v\"\r\n"; }), "0\r\n", true},
      {"sizes that change now and then", body,
       ChunkFraming(body, {5000, 5000, 5000, 7000, 7000, 7000, 5000, 1, 4097, 4097}, &CrLfLine), "0\r\n", true},
      {"a chunk of every small size", body.substr(0, 20000),
       ChunkFraming(body.substr(0, 20000), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}, &CrLfLine), "0\r\n", false},
      {"LF alone ends every line", body,
       ChunkFraming(
           body, {6000}, [](std::size_t n) { return Hex(n) + "\n"; }, "\n"),
       "0\n", true},
      {"CR alone ends the size lines", no_lf, ChunkFraming(no_lf, {6000}, [](std::size_t n) { return Hex(n) + "\r"; }),
       "0\r\n", false},
      {"CR alone, now and then CR LF, ends the size lines", no_lf,
       ChunkFraming(no_lf, {6000}, [i = 0](std::size_t n) mutable { return Hex(n) + (++i % 3 == 0 ? "\r\n" : "\r"); }),
       "0\r\n", false},
      {"blank lines in front of size lines", body, ChunkFraming(body, {4096}, &CrLfLine, "\r\n\n\r\n"), "0\r\n", true},
      {"one chunk", body, CrLfLine(body.size()) + body + "\r\n", "0\r\n", false},
  };
  for (const auto& c : cases) {
    const std::string stream = c.chunks + c.last + trailer;
    for (const auto& reads : kReadPatterns) {
      SCOPED_TRACE(std::string(c.name) + ", first read " + std::to_string(reads.front()));
      const testing::TFedChunks fed = FeedChunks(stream, reads);
      EXPECT_EQ(fed.state, TState::Ended);
      EXPECT_TRUE(fed.body == c.body) << fed.body.size() << " bytes";
      EXPECT_EQ(fed.after, trailer);  // given back, or never read
      if (c.guesses && reads.front() > 5009 && reads.front() < stream.size()) EXPECT_GT(fed.guessed_reads, 0);
    }
  }
}

// The line rules of a size line are those of the socket's line reader.
TEST(ChunkDecoder, LineEndsAroundChunkData) {
  struct Case {
    const char* name;
    std::string stream;
    std::string body;
    std::string after;
  } cases[] = {
      {"CR after an LF-ended size line is data", "3\n\rab\r\n0\r\n\r\n", "\rab", "\r\n"},
      {"LF after a CR-ended size line ends it", "3\r\nabc\r\n0\r\n", "abc", ""},
      {"LF CR between chunks is passed over", "2\r\nab\n\r2\r\ncd\n\r0\r\n\r\n", "abcd", "\r\n"},
      {"the last size line's CR, its LF still to come", "2\r\nab\r\n0\r", "ab", ""},
      {"the last size line ends at LF", "2\r\nab\r\n0\n\r\n", "ab", "\r\n"},
      {"size with a blank before the extension", "3 ;x\r\nabc\r\n0\r\n", "abc", ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t read : {std::size_t{1}, std::size_t{2}, std::size_t{5}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read));
      const testing::TFedChunks fed = FeedChunks(c.stream, {read});
      EXPECT_EQ(fed.state, TState::Ended);
      EXPECT_EQ(fed.body, c.body);
      EXPECT_EQ(fed.after, c.after);
      if (c.stream.ends_with("0\r")) EXPECT_EQ(fed.pending, '\n');
    }
  }
}

TEST(ChunkDecoder, FramingThatCannotBeFollowedStopsAfterTheLastWholeChunk) {
  const std::string data = testing::PatternBytes(9000);
  const std::string good = ChunkFraming(data, {4500}, &CrLfLine);
  struct Case {
    const char* name;
    std::string stream;
    std::size_t max_line;
    TState state;
  } cases[] = {
      {"size not hex", good + "zz\r\nab\r\n0\r\n\r\n", 0, TState::BadSize},
      {"size past 64 bits", good + "10000000000000000\r\nab\r\n", 0, TState::BadSize},
      {"empty size before an extension", good + ";x\r\nab\r\n", 0, TState::BadSize},
      {"size line past the limit", good + "1;" + std::string(20, 'e') + "\r\nab\r\n", 16, TState::LineTooLong},
      {"size line past the limit, no line end yet", good + std::string(40, '1'), 16, TState::LineTooLong},
      {"size line just within the limit", good + "1;" + std::string(14, 'e') + "\r\nx\r\n0\r\n\r\n", 16, TState::Ended},
  };
  for (const auto& c : cases) {
    for (const auto& reads : kReadPatterns) {
      SCOPED_TRACE(std::string(c.name) + ", first read " + std::to_string(reads.front()));
      const testing::TFedChunks fed = FeedChunks(c.stream, reads, SIZE_MAX, c.max_line);
      EXPECT_EQ(fed.state, c.state);
      EXPECT_TRUE(fed.body == (c.state == TState::Ended ? data + "x" : data)) << fed.body.size() << " bytes";
    }
  }
}

TEST(ChunkDecoder, DataStopsAtTheLimit) {
  const std::string body = testing::PatternBytes(60000);
  const std::string stream = ChunkFraming(body, {5000}, &CrLfLine) + "0\r\n\r\n";
  struct Case {
    std::size_t limit;
    TState state;
    std::uint64_t data_left;
  } cases[] = {
      {12345, TState::Reading, 5000 - 2345},  // inside a chunk
      {15000, TState::Reading, 5000},         // at a chunk's end: the next size line says the body goes on
      {60000, TState::Ended, 0},              // the body ends exactly at the limit
  };
  for (const auto& c : cases) {
    for (const auto& reads : kReadPatterns) {
      SCOPED_TRACE("limit " + std::to_string(c.limit) + ", first read " + std::to_string(reads.front()));
      const testing::TFedChunks fed = FeedChunks(stream, reads, c.limit);
      EXPECT_EQ(fed.state, c.state);
      EXPECT_EQ(fed.data_left, c.data_left);
      EXPECT_TRUE(fed.body == std::string_view(body).substr(0, c.limit)) << fed.body.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace halvorn
