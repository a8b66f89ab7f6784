// Large bodies are read straight into Document's buffer: every framing must
// still give the exact bytes, across the buffer's jump to a wide reservation.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

// Bytes that differ from their neighbours, so a lost, doubled or moved block shows.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t seed = 99;
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Chunked framing with sizes from next_size; every size line carries an
// extension of ext bytes, so that size lines fall across any read boundary.
template <typename NextSize>
std::string Chunked(std::string_view body, NextSize next_size, std::size_t ext = 0) {
  std::string out;
  for (std::size_t i = 0; !body.empty(); ++i) {
    const std::size_t size = std::min(body.size(), next_size(i));
    char line[32];
    std::snprintf(line, sizeof line, "%zx", size);
    out += line;
    if (ext > 0) out += ";x=" + std::string(i * 131 % ext, 'e');
    out += "\r\n";
    out += body.substr(0, size);
    out += "\r\n";
    body.remove_prefix(size);
  }
  return out + "0\r\n\r\n";
}

TEST(LargeBody, EveryFramingKeepsTheExactBytes) {
  const std::string body = Pattern((12u << 20) + 12345);  // past the 8 MiB jump, not a whole number of pieces
  const std::string status = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    std::size_t kept;  // leading bytes of body expected in Document
  } cases[] = {
      {"length", status + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, true, body.size()},
      {"chunked",
       status + "Transfer-Encoding: chunked\r\n\r\n" +
           Chunked(body,
                   [](std::size_t i) {
                     return (std::size_t{1} << (i % 23)) + 4093;  // 4 KiB to 4 MiB
                   }),
       true, body.size()},
      {"chunked, small chunks, long size lines",
       status + "Transfer-Encoding: chunked\r\n\r\n" +
           Chunked(
               std::string_view(body).substr(0, 3u << 20), [](std::size_t i) { return i * 37 % 1500 + 1; }, 1500),
       true, 3u << 20},
      {"until close", status + "\r\n" + body, true, body.size()},
      // Cut short: only the complete 65536-byte pieces are kept.
      {"length, closed early",
       status + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, (9u << 20) + 1000),
       false, 9u << 20},
  };
  for (const auto& c : cases) {
    ScriptedServer server({Script().Receive().Send(c.answer).Close()});
    THTTPSend http;
    http.Timeout = 5000;
    EXPECT_EQ(http.PerformRequest("GET", server.Url("/big")), c.ok) << c.name;
    ASSERT_EQ(http.Document.Size(), c.kept) << c.name;
    EXPECT_TRUE(http.Document.Data == std::string_view(body).substr(0, c.kept)) << c.name;
  }
}

}  // namespace
}  // namespace halvorn
