// RunQueryDetailed: every exchange of a run, recorded as sent, and the reason
// when no answer came.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "query/query.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

// Runs queries against a scripted local server and checks the result, its list of exchanges and
// its failure, mostly through RunQueryDetailed. Each Script plays one connection, so a challenge
// and its retry take two scripts, and server.Received(i) is what the i-th connection got. The
// tests run the query, wait for the server to finish, then compare. RunQuery and RunRequest are
// driven too, to show where the plain form agrees or differs and that a body is not copied. Later
// tests cut answers short by a time-out, a close or a cancel, and pin down which parts survive.
const std::string k401 =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n"
    "Content-Length: 0\r\n\r\n";
const std::string k207 = "HTTP/1.0 207 Multi-Status\r\nContent-Length: 10\r\n\r\n<m/>\r\n<n/>";

// Carries credentials with AuthEnabled set, so a 401 challenge leads to a second exchange. A test
// that wants one plain exchange switches AuthEnabled off afterwards.
HTTPrequestType Propfind(const std::string& url) {
  HTTPrequestType request;
  request.URL = url;
  request.QueryIndex = 2;
  request.Username = "u";
  request.Password = "p";
  request.AuthEnabled = true;
  return request;
}

// Follows one challenged query through both entry points. The detailed result must hold each
// request byte for byte as its connection received it, and RunQuery must then give the same
// status, text, headers and body for the same scripts.
TEST(QueryResult, ARetryGivesTwoExchangesRecordedAsSent) {
  ScriptedServer server({Script().Receive().Send(k401).Close(), Script().Receive().Send(k207).Close()});
  const TQueryResult result = RunQueryDetailed(Propfind(server.Url("/dav/")));
  server.Wait();
  ASSERT_TRUE(result.Answered);
  EXPECT_EQ(result.StatusCode, 207u);
  EXPECT_EQ(result.Body, "<m/>\r\n<n/>");  // the bytes, not lines
  ASSERT_EQ(result.Exchanges.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(RequestBytes(result.Exchanges[i]), server.Received(i)) << i;
    EXPECT_FALSE(result.Exchanges[i].Failure.Failed()) << i;
  }
  EXPECT_EQ(result.Exchanges[0].ResponseHead.front(), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(result.Exchanges[1].ResponseHead.front(), "HTTP/1.0 207 Multi-Status");
  // The 401 that was overcome leaves no trace in the overall failure.
  EXPECT_EQ(result.Failure, TFailureKind::None);

  // The plain entry point hands on the same answer.
  std::uint32_t status = 0;
  std::string text;
  TLineList body, headers;
  // The first server's two scripts are used up, so the second run needs a server of its own.
  ScriptedServer again({Script().Receive().Send(k401).Close(), Script().Receive().Send(k207).Close()});
  RunQuery(Propfind(again.Url("/dav/")), status, text, body, headers);
  again.Wait();
  EXPECT_EQ(status, result.StatusCode);
  EXPECT_EQ(text, result.StatusText);
  EXPECT_EQ(headers, result.HeaderLines);
  // RunQuery hands out lines where the detailed result holds bytes, so the bytes are split before
  // the comparison.
  EXPECT_EQ(body, TextToLines(result.Body));
}

// A large upload is held once: both exchanges send the request's own body,
// and both records share it rather than keeping copies.
TEST(QueryResult, BothExchangesShareTheRequestsBody) {
  ScriptedServer server({Script().Receive().Send(k401).Close(), Script().Receive().Send(k207).Close()});
  TRequest request{.Url = ReadUrl(server.Url("/dav/"), kRequestUrl)};
  request.Method = "PUT";
  // At 1 MiB the string lives on the heap, so moving the request hands over the same buffer. A
  // very short string may be stored inside the object, and its address would change with the move.
  request.Body = std::string(1 << 20, 'b');
  // Taken before the move below, since request.Body can't be relied on after it.
  const char* const held = request.Body.data();
  const TQueryResult result = RunRequest(std::move(request), {true, "u", "p"});
  server.Wait();
  ASSERT_EQ(result.Exchanges.size(), 2u);
  ASSERT_TRUE(result.Exchanges[0].RequestBody);
  EXPECT_EQ(result.Exchanges[0].RequestBody->data(), held);
  EXPECT_EQ(result.Exchanges[1].RequestBody, result.Exchanges[0].RequestBody);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(RequestBytes(result.Exchanges[i]), server.Received(i)) << i;
}

// The server reads the request and stays quiet for 500 ms, well past the 200 ms time-out, so the
// time-out decides the outcome. It must show in the words as 0.2 s, and a timed-out exchange is
// not tried again.
TEST(QueryResult, NoAnswerSaysWhyAndUsesTheOptions) {
  ScriptedServer silent({Script().Receive().Pause(std::chrono::milliseconds(500))});
  TQueryOptions options;
  options.Timeout = 200;
  const TQueryResult result = RunQueryDetailed(Propfind(silent.Url("/")), options);
  silent.Wait();
  EXPECT_FALSE(result.Answered);
  ASSERT_EQ(result.Exchanges.size(), 1u);
  EXPECT_EQ(result.Failure, TFailureKind::TimedOut);
  EXPECT_EQ(result.Failure.Text, "No answer within 0.2 s");
  EXPECT_EQ(result.StatusCode, 0u);
  EXPECT_TRUE(result.HeaderLines.empty());
}

// The retry's outcome is the result: its head after the first, its body, and
// its refusal or failure in words; the plain entry point keeps the first 401.
TEST(QueryResult, TheRetrysOutcomeIsTheResult) {
  // Says HTTP/1.1 where the first challenge says HTTP/1.0, so the two heads can be told apart in
  // the results.
  const std::string again401 = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 19\r\n\r\nIncorrect username.";
  struct Case {
    const char* name;
    Script retry;
    // With no answer to the retry, the first exchange's 401 stays.
    std::uint32_t status;
    // Only the lines the retry adds; the empty string is the blank line that ends a head.
    TLineList retryHead;
    std::string body;
    TFailureKind failure;
    std::string failureText;
  } cases[] = {
      {"refused again",
       Script().Receive().Send(again401).Close(),
       401,
       {"HTTP/1.1 401 Unauthorized", "Content-Length: 19", ""},
       "Incorrect username.",
       TFailureKind::CredentialsRefused,
       "Credentials for u were refused"},
      {"a body that breaks off",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Close(),
       200,
       {"HTTP/1.1 200 OK", "Content-Length: 10", ""},
       "",
       TFailureKind::ConnectionClosed,
       "The server closed the connection before the answer was complete"},
      {"no answer in time",
       Script().Receive().Pause(std::chrono::milliseconds(600)),
       401,
       {},
       "",
       TFailureKind::TimedOut,
       "No answer within 0.3 s"},
  };
  // Not const, because each case's script is moved into its server.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Script().Receive().Send(k401).Close(), std::move(c.retry)});
    TQueryOptions options;
    options.Timeout = 300;
    const TQueryResult result = RunQueryDetailed(Propfind(server.Url("/dav/")), options);
    server.Wait();
    // Holds even where the retry timed out or broke off: the first exchange did bring a complete
    // answer.
    ASSERT_TRUE(result.Answered);
    ASSERT_EQ(result.Exchanges.size(), 2u);
    EXPECT_EQ(result.StatusCode, c.status);
    // Builds the expected lines from the recorded first head plus the retry's. When the retry
    // never answered, nothing is added and the first head stands alone.
    TLineList head = result.Exchanges[0].ResponseHead;
    head.insert(head.end(), c.retryHead.begin(), c.retryHead.end());
    EXPECT_EQ(result.HeaderLines, head);
    EXPECT_EQ(result.Body, c.body);
    EXPECT_EQ(result.Failure, c.failure);
    EXPECT_EQ(result.Failure.Text, c.failureText);
  }

  std::uint32_t status = 0;
  std::string text;
  TLineList body, headers;
  ScriptedServer plain({Script().Receive().Send(k401).Close(), Script().Receive().Send(again401).Close()});
  RunQuery(Propfind(plain.Url("/dav/")), status, text, body, headers);
  plain.Wait();
  EXPECT_EQ(status, 401u);
  EXPECT_EQ(headers.front(), "HTTP/1.0 401 Unauthorized");
  // Each complete head ends in one empty line, so a count of one shows that the retry's head was
  // not appended.
  EXPECT_EQ(std::count(headers.begin(), headers.end(), ""), 1);
  EXPECT_TRUE(body.empty());
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

// Cancel once the head is in keeps the head and the body bytes that had
// arrived, whatever the framing; a cancel inside the head keeps nothing, and
// a retry's partial body is the result's body as before.
TEST(QueryResult, CancelKeepsWhatHadArrived) {
  using namespace std::chrono_literals;
  const std::string retryHead = "HTTP/1.1 207 Multi-Status\r\nContent-Length: 40\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    // Counted over the whole run, heads and chunk framing included. For the known length that is
    // 27 + 20 + 2 bytes of head and 8 of body, 57; the retry case adds the full size of the first
    // 401.
    std::uint64_t waitFor;  // bytes received before Cancel
    // True only for the retry case, where the 401 before it had arrived whole.
    bool answered;
    std::uint32_t status;
    // Includes the blank line. The retry case has four lines from the 401 and three from the 207,
    // which makes 7.
    std::size_t headLines;
    std::string body;
  } cases[] = {
      {"known length",
       {Script().Receive().Send("HTTP/1.1 207 Multi-Status\r\nContent-Length: 40\r\n\r\n<d:multi").Pause(1500ms)},
       57,
       false,
       207,
       3,
       "<d:multi"},
      {"chunked",
       {Script()
            .Receive()
            .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n6\r\nsecond\r\n")
            .Pause(1500ms)},
       68,
       false,
       200,
       3,
       "firstsecond"},
      {"until the connection closes",
       {Script().Receive().Send("HTTP/1.0 200 OK\r\n\r\nline one\r\nline").Pause(1500ms)},
       33,
       false,
       200,
       2,
       "line one\r\nline"},
      {"inside the head", {Script().Receive().Send("HTTP/1.1 200 OK\r\nX-Slow: ").Pause(1500ms)}, 25, false, 0, 0, ""},
      {"the retry's body",
       {Script().Receive().Send(k401).Close(), Script().Receive().Send(retryHead + "<partial").Pause(1500ms)},
       k401.size() + retryHead.size() + 8,
       true,
       207,
       7,
       "<partial"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(std::move(c.scripts));
    TCancelSignal cancel;
    TNetProgress progress;
    TQueryOptions options;
    // Far longer than the cancel can take, so a time-out can't end the query first.
    options.Timeout = 10000;
    options.Cancel = &cancel;
    options.Progress = &progress;
    // The query blocks this thread, so the cancel has to come from another one. It uses the loop's
    // locals by reference and must be joined before they go.
    std::thread raiser([&] {
      // Gives up after about 3 s and cancels anyway, so a wrong byte count fails the checks
      // instead of hanging the test.
      for (int i = 0; i < 300 && progress.Received() < c.waitFor; ++i) std::this_thread::sleep_for(10ms);
      // The count may reach waitFor before the reader has stored those bytes, so it gets a little
      // time to do so.
      std::this_thread::sleep_for(100ms);
      cancel.Raise();
    });
    const TQueryResult result = RunQueryDetailed(Propfind(server.Url("/dav/")), options);
    raiser.join();
    server.Wait();
    EXPECT_EQ(result.Failure, TFailureKind::Cancelled);
    EXPECT_EQ(result.Answered, c.answered);
    EXPECT_EQ(result.StatusCode, c.status);
    EXPECT_EQ(result.HeaderLines.size(), c.headLines);
    EXPECT_EQ(result.Body, c.body);
    // The record counts the same bytes.
    EXPECT_EQ(result.Exchanges.back().BodySize, c.body.size());
  }
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

// An answer that a time-out or the close broke off keeps its status, its
// head as far as it came and the body so far, beside the failure: the window
// shows them as partial.
TEST(QueryResult, AnAnswerThatBrokeOffKeepsWhatCame) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    Script script;
    TFailureKind failure;
    // A head that was cut off has no closing empty line, and its last line may be a fragment such
    // as "Ser". A cancel at that point keeps no head lines at all.
    TLineList head;
    std::string body;
  } cases[] = {
      {"time-out after the head",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Pause(600ms),
       TFailureKind::TimedOut,
       {"HTTP/1.1 200 OK", "Content-Length: 10", ""},
       ""},  // of a body with a length, only whole pieces are kept
      {"time-out in a body that the close ends",
       Script().Receive().Send("HTTP/1.1 200 OK\r\n\r\nabc").Pause(600ms),
       TFailureKind::TimedOut,
       {"HTTP/1.1 200 OK", ""},
       "abc"},
      {"close in the body",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
       TFailureKind::ConnectionClosed,
       {"HTTP/1.1 200 OK", "Content-Length: 10", ""},
       ""},
      {"close in the head",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nServer: x\r\n"),
       TFailureKind::ConnectionClosed,
       {"HTTP/1.1 200 OK", "Server: x"},
       ""},
      {"time-out in the head",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nSer").Pause(600ms),
       TFailureKind::TimedOut,
       {"HTTP/1.1 200 OK", "Ser"},
       ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every script ends with a close. In the cases that pause 600 ms it comes after the 300 ms
    // time-out; in the others it is what breaks the answer off.
    ScriptedServer server({std::move(c.script.Close())});
    TQueryOptions options;
    options.Timeout = 300;
    HTTPrequestType request = Propfind(server.Url("/dav/"));
    request.AuthEnabled = false;
    const TQueryResult result = RunQueryDetailed(request, options);
    server.Wait();
    // A known status of 200 does not make the query answered; that takes a complete answer.
    EXPECT_FALSE(result.Answered);
    EXPECT_EQ(result.Failure, c.failure);
    EXPECT_EQ(result.StatusCode, 200u);
    EXPECT_EQ(result.StatusText, "OK");
    EXPECT_EQ(result.HeaderLines, c.head);
    EXPECT_EQ(result.Body, c.body);
  }
}

}  // namespace
}  // namespace halvorn
