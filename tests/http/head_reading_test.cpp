// How the lines of an answer's head are read: where a line ends, how a fold
// reads, what a head cut short still shows, and what the record keeps of the
// head as it came.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

struct Outcome {
  bool ok;
  std::int32_t code;
  std::string reason;
  TLineList headers;
  TLineList received;  // the record's head
  std::string body;
  TExchangeRecord record;
};

Outcome Exchange(Script script, std::int32_t timeout = 2000) {
  ScriptedServer server({std::move(script.Close())});
  THTTPSend http;
  http.Timeout = timeout;
  const bool ok = http.PerformRequest("GET", server.Url("/"));
  return {ok,
          http.ResultCode,
          http.ResultString,
          http.Headers,
          http.LastExchange.ResponseHead,
          http.Document.Data,
          http.LastExchange};
}

// A CR that ends no line is a blank: it never starts a header line of its
// own that could change where the body ends. The lines keep it (the header
// box shows it); the record keeps every line as it came.
TEST(HeadReading, ABareCrIsABlankNotALineEnd) {
  struct Case {
    const char* name;
    std::string answer;
    std::string reason;
    TLineList headers;
    TLineList received;
    std::string body;
  } cases[] = {
      {"in mid-field",
       "HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 2\r\n\r\nhello",
       "OK",
       {"HTTP/1.1 200 OK", "X-A: 1\rContent-Length: 2", ""},
       {"HTTP/1.1 200 OK", "X-A: 1\rContent-Length: 2", ""},
       "hello"},
      {"at a line's end",
       "HTTP/1.1 200 OK\r\nX-A: 1\r\r\nContent-Length: 2\r\n\r\nhello",
       "OK",
       {"HTTP/1.1 200 OK", "X-A: 1", "Content-Length: 2", ""},
       {"HTTP/1.1 200 OK", "X-A: 1\r", "Content-Length: 2", ""},
       "he"},
      {"at a line's start",
       "HTTP/1.1 200 OK\r\nX-A: 1\n\rContent-Length: 2\r\n\r\nhello",
       "OK",
       {"HTTP/1.1 200 OK", "X-A: 1 Content-Length: 2", ""},
       {"HTTP/1.1 200 OK", "X-A: 1", "\rContent-Length: 2", ""},
       "hello"},
      {"in the status line",
       "HTTP/1.1 200\rContent-Length: 2\r\nContent-Length: 5\r\n\r\nhello",
       "Content-Length: 2",
       {"HTTP/1.1 200\rContent-Length: 2", "Content-Length: 5", ""},
       {"HTTP/1.1 200\rContent-Length: 2", "Content-Length: 5", ""},
       "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Exchange(Script().Receive().Send(c.answer));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(o.headers, c.headers);
    EXPECT_EQ(o.received, c.received);
    EXPECT_EQ(o.body, c.body);
  }
}

// A fold reads as one blank, whatever blanks stood around it; the record
// keeps the lines as they came.
TEST(HeadReading, AFoldReadsAsOneBlank) {
  struct Case {
    const char* name;
    std::string field;  // as sent, after the status line
    std::string read;
    TLineList received;
  } cases[] = {
      {"tab", "Tabs: a/\t\r\n\tonly\r\n", "Tabs: a/ only", {"Tabs: a/\t", "\tonly"}},
      {"blanks", "Connection: \r\n   close\r\n", "Connection: close", {"Connection: ", "   close"}},
      {"several continuation lines", "X: a \r\n b\t\r\n\t c \r\n", "X: a b c", {"X: a ", " b\t", "\t c "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Exchange(Script().Receive().Send("HTTP/1.1 200 OK\r\n" + c.field + "\r\nok"));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.headers, (TLineList{"HTTP/1.1 200 OK", c.read, ""}));
    TLineList received = {"HTTP/1.1 200 OK"};
    received.insert(received.end(), c.received.begin(), c.received.end());
    received.emplace_back();
    EXPECT_EQ(o.received, received);
    EXPECT_EQ(o.body, "ok");
  }
}

// A head that ends before its empty line shows what came, the start of a
// line whose end never came too, and no empty line that never arrived.
TEST(HeadReading, AHeadCutShortShowsWhatCame) {
  struct Case {
    const char* name;
    Script script;
    std::int32_t timeout;
    std::int32_t code;
    TLineList headers;
    TLineList received;
    TFailureKind failure;
  } cases[] = {
      {"after the status line",
       Script().Receive().Send("HTTP/1.1 200 OK\r\n"),
       2000,
       200,
       {"HTTP/1.1 200 OK"},
       {"HTTP/1.1 200 OK"},
       TFailureKind::ConnectionClosed},
      {"after one field",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nServer: x\r\n"),
       2000,
       200,
       {"HTTP/1.1 200 OK", "Server: x"},
       {"HTTP/1.1 200 OK", "Server: x"},
       TFailureKind::ConnectionClosed},
      {"mid-field, time-out",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nServer: x\r\nDa").Pause(400ms),
       100,
       200,
       {"HTTP/1.1 200 OK", "Server: x", "Da"},
       {"HTTP/1.1 200 OK", "Server: x", "Da"},
       TFailureKind::TimedOut},
      {"in the status line",
       Script().Receive().Send("HTTP/1.1 20"),
       2000,
       0,
       {},
       {"HTTP/1.1 20"},
       TFailureKind::ConnectionClosed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Exchange(std::move(c.script), c.timeout);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.headers, c.headers);
    EXPECT_EQ(o.received, c.received);
    EXPECT_EQ(o.record.Failure, c.failure);
    EXPECT_EQ(o.body, "");
  }
}

// An answer without a status line is a body that the close ends: it is the
// bytes that came, and counts as what was received.
TEST(HeadReading, ABodyWithoutAStatusLineIsTheBytesReceived) {
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    std::string body;
  } cases[] = {
      {"no line end", "ok", true, "ok"},
      {"LF and a bare CR", "a\rb\nc", true, "a\rb\nc"},
      {"nothing", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.Receive();
    if (!c.answer.empty()) script.Send(c.answer);
    const Outcome o = Exchange(std::move(script));
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.body, c.body);
    EXPECT_EQ(o.record.BodySize, c.body.size());
    EXPECT_EQ(o.record.BytesReceived, c.answer.size());
    EXPECT_TRUE(o.received.empty());
  }
}

}  // namespace
}  // namespace halvorn
