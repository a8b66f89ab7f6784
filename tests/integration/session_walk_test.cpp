// Discover's walk over kept connections against real servers: Xandikos
// keeps HTTP/1.1 connections, so the walk opens fewer connections than it
// sends requests; Radicale answers HTTP/1.0 and closes after each answer,
// so every request there has a connection of its own, and the walk finds
// the same as over one connection per request.
#include <algorithm>

#include <gtest/gtest.h>

#include "base/text.h"
#include "discovery/discovery.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

struct TConnectionCount {
  std::size_t Requests = 0;
  std::size_t Opened = 0;
  std::size_t Reused = 0;
};

// Counted from what each exchange recorded.
TConnectionCount Count(const TDiscoveryResult& r) {
  TConnectionCount c;
  for (const TDiscoveryStep& s : r.Steps)
    for (const TExchangeRecord& e : s.Exchanges) {
      if (e.BytesSent == 0) continue;
      ++c.Requests;
      if (e.ReusedConnection)
        ++c.Reused;
      else if (e.Times.Connect >= 0)
        ++c.Opened;
    }
  return c;
}

TDiscoveryResult Walk(const std::string& url, bool persistent, const std::string& user = "",
                      const std::string& password = "") {
  TDiscoveryRequest request;
  request.Url = url;
  request.Timeout = 60000;
  request.AuthEnabled = !user.empty();
  request.Username = user;
  request.Password = password;
  request.PersistentConnections = persistent;
  return RunDiscovery(request);
}

std::vector<std::string> CollectionUrls(const TDiscoveryResult& r) {
  std::vector<std::string> urls;
  for (const TDiscoveredCollection& c : r.Collections) urls.push_back(c.Url);
  return urls;
}

TEST(SessionWalk, XandikosKeepsTheConnection) {
  RequireServer("xandikos");
  const std::string base = "http://127.0.0.1:" + TServerEnv::Get().Value("xandikos_port") + "/";
  const TDiscoveryResult kept = Walk(base, true);
  const TDiscoveryResult apart = Walk(base, false);
  ASSERT_EQ(kept.Failure, TFailureKind::None) << kept.Failure.Text;
  const TConnectionCount k = Count(kept);
  const TConnectionCount a = Count(apart);
  EXPECT_GE(k.Requests, 5u);
  EXPECT_LT(k.Opened, k.Requests);
  EXPECT_EQ(k.Opened + k.Reused, k.Requests);
  EXPECT_EQ(a.Opened, a.Requests);
  EXPECT_EQ(a.Reused, 0u);
  EXPECT_EQ(CollectionUrls(kept), CollectionUrls(apart));
  EXPECT_FALSE(kept.Collections.empty());
  for (const TDiscoveryStep& s : kept.Steps)
    for (const TExchangeRecord& e : s.Exchanges) EXPECT_NE(e.RequestHead.find(" HTTP/1.1\r\n"), std::string::npos);
}

// Whether an answer leaves the connection open: HTTP/1.1, or HTTP/1.0 that
// says keep-alive, and no Connection: close.
bool KeepsConnection(const TExchangeRecord& e) {
  if (e.ResponseHead.empty()) return false;
  bool keepAlive = false, close = false;
  for (const std::string& line : e.ResponseHead) {
    if (!StartsWithNoCase(line, "Connection:")) continue;
    keepAlive = keepAlive || PosNoCase("keep-alive", line) > 0;
    close = close || PosNoCase("close", line) > 0;
  }
  return !close && (StartsWithNoCase(e.ResponseHead.front(), "HTTP/1.1") || keepAlive);
}

TEST_F(RadicaleTest, ASessionOpensAConnectionWhereTheServerClosedIt) {
  const TDiscoveryResult kept = Walk(Url("/"), true, Env("card_user"), Env("card_password"));
  const TDiscoveryResult apart = Walk(Url("/"), false, Env("card_user"), Env("card_password"));
  ASSERT_EQ(kept.Failure, TFailureKind::None) << kept.Failure.Text;
  EXPECT_EQ(CollectionUrls(kept), CollectionUrls(apart));
  std::vector<std::string> found = CollectionUrls(kept);
  std::sort(found.begin(), found.end());  // in the order Radicale lists its folders
  EXPECT_EQ(found, (std::vector<std::string>{CalendarUrl(), BookUrl(), ReadOnlyUrl(), TasksUrl()}));
  const TConnectionCount k = Count(kept);
  EXPECT_GE(k.Requests, 5u);
  EXPECT_EQ(k.Opened + k.Reused, k.Requests);
  // One origin: each exchange follows the one before on the same connection
  // exactly when that answer left it open.
  const TExchangeRecord* before = nullptr;
  for (const TDiscoveryStep& s : kept.Steps)
    for (const TExchangeRecord& e : s.Exchanges) {
      if (before != nullptr) EXPECT_EQ(e.ReusedConnection, KeepsConnection(*before)) << e.Method << " " << e.Url;
      before = &e;
    }
}

}  // namespace
}  // namespace halvorn::integration
