// Chunked answers from a loopback server that sends them in pieces with
// pauses between, so that the reads split where each case says: the body
// keeps exactly the chunks' bytes, whether it is kept or passed on, and a
// failure is named by its kind.
#include <gtest/gtest.h>

#include <optional>

#include "http/answer_sink.h"
#include "http/httpsend.h"
#include "http/limits.h"
#include "tests/fixtures/chunked_bytes.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::ChunkFraming;
using testing::Hex;
using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

// A case with seven pieces spends 6 x 30 = 180 ms in pauses, well inside the 2000 ms time-out that
// the cases use by default. A longer gap or more pieces must keep that margin, or a good case ends
// as TimedOut.
constexpr auto kGap = 30ms;  // long enough for the reader to take what came before
// Neither a Content-Length nor a Connection header is sent, so the chunk framing alone says where
// the body ends.
const std::string kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The server's answer after the request: the head, then the pieces with a pause before each but the first.
Script Pieces(const std::vector<std::string>& pieces, bool then_silent = false) {
  Script script;
  // The head and the first piece leave in one send, so body bytes can already be in hand when the
  // head has been read. The list must not be empty, because front() is taken unchecked.
  script.Receive().Send(kHead + pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) script.Pause(kGap).Send(pieces[i]);
  if (then_silent) script.AwaitClientClose(5s);  // open and silent until the client gives up
  return script;
}

// Cuts bytes into pieces at the given places.
std::vector<std::string> Cut(const std::string& bytes, const std::vector<std::size_t>& at) {
  // The places are offsets from the start of bytes, not piece lengths. They must ascend and stay
  // within bytes: {5, 8199} gives [0, 5), [5, 8199) and the rest, always one piece more than there
  // are places.
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (const std::size_t to : at) {
    pieces.push_back(bytes.substr(from, to - from));
    from = to;
  }
  pieces.push_back(bytes.substr(from));
  return pieces;
}

class Collector : public TAnswerSink {
 public:
  bool Head(const THTTPSend&) override { return true; }
  bool Body(std::string_view bytes) override {
    // Appending makes the result independent of how the body was divided between calls, so only
    // the bytes and their order are compared.
    body += bytes;
    return true;
  }
  std::string body;
};

struct Outcome {
  bool ok;
  std::string body;
  TFailureKind failure;
  std::string result;
};

// The script comes by value because Close() is added to it here; the caller's copy stays as it was
// and can serve a second run. A max_body of 0 sets no limit, as the cases that expect all 300000
// bytes show.
Outcome Fetch(Script script, std::int32_t timeout, std::uint64_t max_body, bool pass_on) {
  ScriptedServer server({std::move(script.Close())});
  THTTPSend http;
  http.Timeout = timeout;
  http.MaxBodySize = max_body;
  Collector sink;
  if (pass_on) http.Sink = &sink;
  const bool ok = http.PerformRequest("GET", server.Url("/c"));
  return {ok, pass_on ? sink.body : http.Document.Data, http.LastExchange.Failure.Kind, http.ResultString};
}

TEST(ChunkedReads, SplitAnywhereAcrossReads) {
  const std::string big = testing::PatternBytes(300000);
  const std::string even = testing::PatternBytes(8192 * 40, 5);
  std::string tiny_body, tiny;
  // Sizes run from 1 to 9 and start over, so every size line has a single digit. The 500 chunks
  // hold 2490 data bytes among 2500 bytes of framing, which makes the framing as heavy as the
  // data.
  for (std::size_t i = 0; i < 500; ++i) {
    const std::string data = testing::PatternBytes(1 + i % 9, static_cast<std::uint32_t>(i));
    tiny_body += data;
    tiny += Hex(data.size()) + "\r\n" + data + "\r\n";
  }
  // With a size line of 2000 CR LF, each chunk takes 6 + 8192 + 2 = 8200 bytes. The cuts in the
  // case below rest on that: 5 parts the first size line's CR from its LF, 8199 parts the CR LF
  // after the data, and 8200 falls between two chunks.
  const std::string even_chunks = ChunkFraming(even, {8192});
  const std::string changing_chunks = ChunkFraming(big, {8192, 8192, 8192, 8192, 10000});
  struct Case {
    const char* name;
    Script script;
    std::string body;
    std::int32_t timeout = 2000;
    std::uint64_t max_body = 0;
    bool ok = true;
    TFailureKind failure = TFailureKind::None;
    std::string result = "OK";
    std::optional<std::string> passed_on = std::nullopt;  // when it differs from the body kept
  } cases[] = {
      {"size line split", Pieces({"1", "0\r\n0123456789abcdef\r\n", "0\r\n\r\n"}), "0123456789abcdef"},
      {"CR LF after data split", Pieces({"3\r\nabc\r", "\n3\r\ndef\r\n0\r\n\r\n"}), "abcdef"},
      {"CR LF of a size line split, data starting with LF", Pieces({"3\r", "\n\nbc\r\n0\r\n\r\n"}), "\nbc"},
      {"LF-ended size line split from data starting with CR", Pieces({"3\n", "\rbc\r\n0\r\n\r\n"}), "\rbc"},
      {"many tiny chunks in one read", Pieces({tiny + "0\r\n\r\n"}), tiny_body},
      {"one chunk over many reads",
       Pieces(Cut(Hex(big.size()) + "\r\n" + big + "\r\n0\r\n\r\n", {1000, 70000, 140001, 250000, 300005})), big},
      {"even chunks over reads that end anywhere",
       Pieces(Cut(even_chunks + "0\r\n\r\n", {5, 8199, 8200, 20000, 100003, 200000})), even},
      {"chunk sizes that change", Pieces(Cut(changing_chunks + "0\r\n\r\n", {90000, 180000})), big},
      {"trailer after the last chunk", Pieces({"2\r\nab\r\n0\r\nX-Sum: 1\r\n", "X-More: 2\r\n\r\n"}), "ab"},
      {"last size line split from its LF", Pieces({"2\r\nab\r\n0\r", "\n\r\n"}), "ab"},
      {"chunk past the body limit", Pieces(Cut(ChunkFraming(big, {4096}) + "0\r\n\r\n", {7000, 30000})),
       big.substr(0, 10000), 2000, 10000, false, TFailureKind::BodyTooLarge, "OK", big},
      {"body ending at the limit", Pieces({ChunkFraming(big.substr(0, 8192), {4096}), "0\r\n\r\n"}),
       big.substr(0, 8192), 2000, 8192},
      {"closed mid-chunk", Pieces({"5\r\nhello\r\n100\r\nab", "c"}), "hello", 2000, 0, false,
       TFailureKind::ConnectionClosed, "OK", "helloabc"},
      {"closed mid-size-line", Pieces({"5\r\nhello\r\n1", "0"}), "hello", 2000, 0, false,
       TFailureKind::ConnectionClosed},
      {"closed between size line and data", Pieces({"5\r\nhello\r\n3\r\n"}), "hello", 2000, 0, false,
       TFailureKind::ConnectionClosed},
      // Of a chunk cut short only whole pieces of 65536 bytes stay.
      {"closed after a piece and more of a chunk", Pieces({Hex(big.size()) + "\r\n" + big.substr(0, 70000)}),
       big.substr(0, 65536), 2000, 0, false, TFailureKind::ConnectionClosed, "OK", big.substr(0, 70000)},
      {"time-out mid-chunk", Pieces({"5\r\nhello\r\n9\r\nabc"}, true), "hello", 150, 0, false, TFailureKind::TimedOut,
       "OK", "helloabc"},
      {"size not hex, split", Pieces({"5\r\nhello\r\nz", "z\r\nabc\r\n0\r\n\r\n"}), "hello", 2000, 0, false,
       TFailureKind::BadResponse, kBadChunkSize},
      {"size line past the limit, over reads",
       Pieces({"5\r\nhello\r\n1;", std::string(600000, 'e'), std::string(600000, 'e') + "\r\n"}), "hello", 2000, 0,
       false, TFailureKind::BadResponse, kChunkLineTooLong},
  };
  for (auto& c : cases) {
    // Both ways run because they differ on a broken chunk: passed-on bytes cannot be taken back,
    // while the kept body drops the unfinished part. "closed mid-chunk" therefore gives "helloabc"
    // to the sink but keeps "hello".
    for (const bool pass_on : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pass_on ? ", passed on" : ", kept"));
      const Outcome o = Fetch(c.script, c.timeout, c.max_body, pass_on);
      // For the 10000-byte limit the kept run fails inside the third 4096-byte chunk, after 8192 +
      // 1808 bytes, whereas the sink receives all 300000 and the request succeeds.
      const bool unlimited = pass_on && c.failure == TFailureKind::BodyTooLarge;  // a passed-on body has no limit
      EXPECT_EQ(o.ok, c.ok || unlimited);
      EXPECT_EQ(o.failure, unlimited ? TFailureKind::None : c.failure);
      // A connection that closes or times out midway leaves the status line's "OK" here; only the
      // framing errors replace it with their own text.
      EXPECT_EQ(o.result, c.result);
      const std::string& body = pass_on && c.passed_on ? *c.passed_on : c.body;
      // Comparing inside EXPECT_TRUE makes a mismatch print the two sizes instead of bodies of up
      // to 327680 bytes.
      EXPECT_TRUE(o.body == body) << o.body.size() << " bytes, " << body.size() << " expected";
    }
  }
}

}  // namespace
}  // namespace halvorn
