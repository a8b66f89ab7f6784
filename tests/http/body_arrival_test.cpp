// A kept body seen while it arrives (OnBodyArrived): each framing reports
// its body from the start, piece by piece, and a line index built from those
// reports is the index of the whole body.
#include <gtest/gtest.h>

#include "base/line_index_builder.h"
#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

TEST(BodyArrival, EveryFramingReportsItsBodyFromTheStartAsItComes) {
  // Three parts of lines, the first break split across two sends; the
  // server pauses between them so that each arrives on its own.
  const std::string parts[] = {"first line\r", "\nsecond line\n", "third\r\nlast, no break"};
  const std::string body = parts[0] + parts[1] + parts[2];
  const auto chunk = [](const std::string& s) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", s.size());
    return size + s + "\r\n";
  };
  struct Case {
    const char* name;
    std::string head;
    std::string framed[3];
    std::string end;
  } cases[] = {
      {"length", "Content-Length: " + std::to_string(body.size()) + "\r\n", {parts[0], parts[1], parts[2]}, ""},
      {"until close", "", {parts[0], parts[1], parts[2]}, ""},
      {"chunked", "Transfer-Encoding: chunked\r\n", {chunk(parts[0]), chunk(parts[1]), chunk(parts[2])}, "0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Script script;
    script.Receive().Send("HTTP/1.1 200 OK\r\n" + c.head + "Connection: close\r\n\r\n");
    for (const std::string& framed : c.framed) script.Pause(60ms).Send(framed);
    script.Send(c.end);
    ScriptedServer server({std::move(script.Close())});

    THTTPSend http;
    http.Timeout = 2000;
    std::vector<std::string> seen;
    TLineIndexBuilder builder;
    http.OnBodyArrived = [&](std::string_view so_far) {
      seen.emplace_back(so_far);
      builder.Add(so_far);
    };
    ASSERT_TRUE(http.PerformRequest("GET", server.Url("/r"))) << c.name;
    ASSERT_EQ(http.Document.Data, body) << c.name;

    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(seen.front(), "") << c.name << ": the body's beginning";
    std::size_t pieces = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_EQ(body.substr(0, seen[i].size()), seen[i]) << c.name << ": report " << i << " is the body so far";
      EXPECT_GE(seen[i].size(), seen[i - 1].size()) << c.name;
      pieces += seen[i].size() > seen[i - 1].size();
    }
    EXPECT_EQ(seen.back(), body) << c.name;
    EXPECT_GE(pieces, 3u) << c.name << ": each part reported when it came";
    EXPECT_EQ(builder.Finish(http.Document.Data), TLineIndex(body)) << c.name;
  }
}

}  // namespace
}  // namespace halvorn
