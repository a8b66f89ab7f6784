// Requests with lines of the program's own names, and empty bodies, against
// nginx's WebDAV: what a strict server answers to the bytes the program
// sends.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "query/query.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TQueryResult Send(const std::string& method, const std::string& url, TLineList lines, std::string body = {}) {
  return RunRequest(
      BuildRequest(TCommandLineSource{method, std::move(lines), std::move(body)}, ReadUrl(url, kRequestUrl)), {});
}

TEST_F(NginxTest, EmptyPutAndUsersHostLineAreAnswered) {
  // "written-": the nothing-lost snapshot of the share leaves it out.
  const std::string name = "/share/written-empty-" + std::to_string(::getpid()) + ".txt";
  const struct {
    const char* label;
    std::string method;
    std::string path;
    TLineList lines;
    std::string body;
    std::uint32_t status;
  } cases[] = {
      // Without "Content-Length: 0" nginx answers 500.
      {"an empty PUT", "PUT", name, {"X-Probe: 1"}, "", 201},
      {"the empty file is there", "GET", name, {"X-Probe: 1"}, "", 200},
      // Two Host lines are a 400.
      {"the user's Host line", "GET", "/share/file.txt", {"Host: localhost"}, "", 200},
      {"a PUT with a length that agrees", "PUT", name, {"Content-Length: 2", "Content-Type: text/plain"}, "ab", 204},
  };
  for (const auto& c : cases) {
    const TQueryResult result = Send(c.method, Url(c.path), c.lines, c.body);
    EXPECT_FALSE(result.Failure.Failed()) << c.label << ": " << result.Failure.Text;
    EXPECT_EQ(result.StatusCode, c.status) << c.label;
  }
  const TQueryResult got = Send("GET", Url(name), {"X-Probe: 1"});
  EXPECT_EQ(got.Body, "ab");
}

}  // namespace
}  // namespace halvorn::integration
