// The session: requests over one kept connection per origin, reopened when
// the server ends it, sent again only when that cannot do harm, and Digest
// answered ahead once an origin has challenged.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "query/query_session.h"
#include "tests/fixtures/digest_verifier.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

const std::string k200 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string k204 = "HTTP/1.1 204 No Content\r\n\r\n";

TRequest Request(const std::string& method, const std::string& url, std::string body = {}) {
  TRequest request;
  request.Method = method;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Body = std::move(body);
  return request;
}

TQueryOptions Quick() {
  TQueryOptions options;
  options.Timeout = 2000;
  return options;
}

// The requests of a connection, one per element (they carry no body).
std::vector<std::string> Requests(const std::string& received) {
  std::vector<std::string> requests;
  for (std::size_t at = 0; at < received.size();) {
    const std::size_t end = received.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    requests.push_back(received.substr(at, end + 4 - at));
    at = end + 4;
  }
  return requests;
}

TEST(QuerySession, RequestsRideOneKeptConnection) {
  ScriptedServer server({Script().Receive().Send(k200).Receive().Send(k200).Receive().Send(k204).AwaitClientClose(3s)});
  {
    TQuerySession session;
    std::vector<TQueryResult> results;
    for (const char* path : {"/a", "/b", "/c"})
      results.push_back(session.Run(Request("GET", server.Url(path)), {}, Quick()));
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(results[i].Answered) << results[i].Failure.Text;
      ASSERT_EQ(results[i].Exchanges.size(), 1u);
      const TExchangeRecord& e = results[i].Exchanges.front();
      EXPECT_EQ(e.ReusedConnection, i > 0);
      // A kept connection is neither looked up nor connected again.
      EXPECT_EQ(e.Times.Connect >= 0, i == 0);
      EXPECT_EQ(e.Times.NameLookup >= 0, i == 0);
      EXPECT_NE(e.RequestHead.find(" HTTP/1.1\r\n"), std::string::npos);
    }
    EXPECT_EQ(results[2].StatusCode, 204u);
    EXPECT_EQ(session.ConnectionsOpened(), 1u);
    EXPECT_EQ(session.RequestsSent(), 3u);
  }
  server.Wait();
  EXPECT_EQ(Requests(server.Received(0)).size(), 3u);
}

// An answer that ends the connection sends the next request to a new one;
// the server here keeps its end open, so a request sent there anyway would
// never be answered.
TEST(QuerySession, AnAnswerThatEndsTheConnectionOpensANewOne) {
  struct Case {
    const char* name;
    std::string answer;
    bool kept;
  } cases[] = {
      {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
      {"HTTP/1.0 answer", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
      {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true},
      {"HTTP/1.1", k200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Script> scripts;
    if (c.kept) {
      scripts.push_back(Script().Receive().Send(c.answer).Receive().Send(k200).AwaitClientClose(3s));
    } else {
      scripts.push_back(Script().Receive().Send(c.answer).AwaitClientClose(3s));
      scripts.push_back(Script().Receive().Send(k200).AwaitClientClose(3s));
    }
    ScriptedServer server(std::move(scripts));
    {
      TQuerySession session;
      const TQueryResult first = session.Run(Request("GET", server.Url("/1")), {}, Quick());
      const TQueryResult second = session.Run(Request("GET", server.Url("/2")), {}, Quick());
      ASSERT_TRUE(first.Answered) << first.Failure.Text;
      ASSERT_TRUE(second.Answered) << second.Failure.Text;
      ASSERT_EQ(second.Exchanges.size(), 1u);
      EXPECT_EQ(second.Exchanges.front().ReusedConnection, c.kept);
      EXPECT_EQ(session.ConnectionsOpened(), c.kept ? 1u : 2u);
    }
    server.Wait();
    EXPECT_EQ(server.Connections(), c.kept ? 1u : 2u);
  }
}

// A server may close a kept connection after an answer (here a 204) without
// saying so, just as the next request arrives: an idempotent request is sent
// once more on a fresh connection, anything else fails in words, and so does
// a request of whose answer something came.
TEST(QuerySession, AKeptConnectionClosedUnderARequest) {
  struct Case {
    const char* method;
    std::string partial;  // what of the answer comes before the close
    bool resent;
  } cases[] = {
      {"GET", "", true},   {"PROPFIND", "", true}, {"PUT", "", true},
      {"POST", "", false}, {"LOCK", "", false},    {"GET", "HTTP/1.1 200 OK\r\nContent-Le", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " after \"" + c.partial + "\"");
    Script closing = Script().Receive().Send(k204).Receive();
    if (!c.partial.empty()) closing.Send(c.partial);
    ScriptedServer server({closing.Close(), Script().Receive().Send(k200).AwaitClientClose(3s)});
    {
      TQuerySession session;
      ASSERT_TRUE(session.Run(Request("DELETE", server.Url("/gone")), {}, Quick()).Answered);
      const TQueryResult r = session.Run(Request(c.method, server.Url("/next"), "x"), {}, Quick());
      if (c.resent) {
        ASSERT_TRUE(r.Answered) << r.Failure.Text;
        EXPECT_EQ(r.StatusCode, 200u);
        ASSERT_EQ(r.Exchanges.size(), 2u);
        EXPECT_TRUE(r.Exchanges[0].ReusedConnection);
        EXPECT_EQ(r.Exchanges[0].Failure, TFailureKind::ConnectionClosed);
        EXPECT_EQ(r.Exchanges[0].BytesReceived, 0u);
        EXPECT_FALSE(r.Exchanges[1].ReusedConnection);
        EXPECT_EQ(r.Exchanges[1].RequestHead, r.Exchanges[0].RequestHead);
        EXPECT_EQ(session.ConnectionsOpened(), 2u);
        EXPECT_EQ(session.RequestsSent(), 3u);
      } else {
        EXPECT_FALSE(r.Answered);
        EXPECT_EQ(r.Failure, TFailureKind::ConnectionClosed);
        EXPECT_FALSE(r.Failure.Text.empty());
        EXPECT_EQ(r.Exchanges.size(), 1u);
        EXPECT_EQ(session.ConnectionsOpened(), 1u);
        server.Knock();
      }
    }
    server.Wait();
    EXPECT_EQ(server.Received(1).empty(), !c.resent);
  }
}

const std::string kUser = "Mufasa";
const std::string kPassword = "Circle Of Life";

std::string Challenge(const std::string& nonce, bool stale = false) {
  const std::string head = "WWW-Authenticate: Digest realm=\"halvorn test\", nonce=\"" + nonce +
                           "\", qop=\"auth\", opaque=\"xyz\"" + (stale ? ", stale=true" : "");
  return "HTTP/1.1 401 Unauthorized\r\n" + head + "\r\nContent-Length: 4\r\n\r\nnope";
}

testing::DigestServerSide Side(const std::string& nonce) {
  return {"halvorn test", nonce, "xyz", "", "auth", kUser, kPassword, false};
}

std::map<std::string, std::string> DigestParams(const std::string& request) {
  const std::size_t at = request.find("\r\nAuthorization: Digest ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 24;
  return testing::ParseAuthParams(request.substr(from, request.find("\r\n", from) - from));
}

// The first request of an origin is challenged; later ones answer the same
// nonce ahead with nc counting up and are not challenged; a stale nonce, and
// one refused, are answered once more; refused twice, nothing more goes ahead.
TEST(QuerySession, DigestIsAnsweredAheadWithTheNonceCountGoingUp) {
  ScriptedServer server({Script()
                             .Receive()
                             .Send(Challenge("n1"))  // 1: nothing ahead yet
                             .Receive()
                             .Send(k200)  // 2: the retry, nc 1
                             .Receive()
                             .Send(k200)  // 3: ahead, nc 2
                             .Receive()
                             .Send(Challenge("n2", true))  // 4: ahead, nc 3: stale
                             .Receive()
                             .Send(k200)  // 5: the new nonce, nc 1
                             .Receive()
                             .Send(k200)  // 6: ahead, nc 2
                             .Receive()
                             .Send(Challenge("n2"))  // 7: ahead, nc 3: refused
                             .Receive()
                             .Send(Challenge("n2"))  // 8: once more, nc 4: refused again
                             .Receive()
                             .Send(k200)  // 9: nothing ahead any more
                             .AwaitClientClose(3s)});
  const TRequestCredentials login{true, kUser, kPassword};
  std::vector<TQueryResult> results;
  std::uint64_t connections = 0, sent = 0;
  {
    TQuerySession session;
    for (int i = 0; i < 6; ++i)
      results.push_back(session.Run(Request("GET", server.Url("/private/" + std::to_string(i))), login, Quick()));
    connections = session.ConnectionsOpened();
    sent = session.RequestsSent();
  }
  server.Wait();
  const std::vector<std::string> requests = Requests(server.Received(0));
  ASSERT_EQ(requests.size(), 9u);

  const std::vector<std::size_t> exchanges = {2, 1, 2, 1, 2, 1};
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].Exchanges.size(), exchanges[i]);
    if (i == 4) {
      EXPECT_EQ(results[i].Failure, TFailureKind::CredentialsRefused);
    } else {
      EXPECT_EQ(results[i].StatusCode, 200u) << results[i].Failure.Text;
      EXPECT_FALSE(results[i].Failure.Failed());
    }
  }
  EXPECT_EQ(connections, 1u);
  EXPECT_EQ(sent, 9u);

  EXPECT_TRUE(DigestParams(requests[0]).empty());
  EXPECT_TRUE(DigestParams(requests[8]).empty());
  const struct {
    std::size_t request;
    const char* nonce;
    const char* nc;
  } answers[] = {{1, "n1", "00000001"}, {2, "n1", "00000002"}, {3, "n1", "00000003"}, {4, "n2", "00000001"},
                 {5, "n2", "00000002"}, {6, "n2", "00000003"}, {7, "n2", "00000004"}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.request);
    const std::map<std::string, std::string> params = DigestParams(requests[a.request]);
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.at("nonce"), a.nonce);
    EXPECT_EQ(params.at("nc"), a.nc);
    EXPECT_EQ(testing::VerifyDigestRequest(requests[a.request], Side(a.nonce)), "");
  }
  // One client nonce per server nonce: a count belongs to the pair.
  EXPECT_EQ(DigestParams(requests[2]).at("cnonce"), DigestParams(requests[1]).at("cnonce"));
  EXPECT_NE(DigestParams(requests[4]).at("cnonce"), DigestParams(requests[3]).at("cnonce"));
}

// Beside the session, a single query keeps one exchange per connection and
// its own HTTP version, also where the server would keep the connection.
TEST(QuerySession, SingleQueriesKeepOneExchangePerConnection) {
  const std::string keptChallenge =
      "HTTP/1.1 401 Unauthorized\r\nConnection: keep-alive\r\n"
      "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n1\"\r\n"
      "Content-Length: 0\r\n\r\n";
  for (const char* version : {"1.0", "1.1"}) {
    SCOPED_TRACE(version);
    ScriptedServer server({Script().Receive().Send(keptChallenge).AwaitClientClose(3s),
                           Script().Receive().Send(k200).AwaitClientClose(3s)});
    TRequest request = Request("GET", server.Url("/private"));
    request.Version = version;
    const TQueryResult r = RunRequest(request, {true, kUser, kPassword}, Quick());
    server.Wait();
    EXPECT_EQ(r.StatusCode, 200u) << r.Failure.Text;
    ASSERT_EQ(r.Exchanges.size(), 2u);
    for (const TExchangeRecord& e : r.Exchanges) {
      EXPECT_FALSE(e.ReusedConnection);
      EXPECT_EQ(e.RequestHead.rfind("GET /private HTTP/" + std::string(version) + "\r\n", 0), 0u);
    }
    EXPECT_EQ(server.Connections(), 2u);
  }
}

}  // namespace
}  // namespace halvorn
