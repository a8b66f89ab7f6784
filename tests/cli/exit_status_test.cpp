// The command line end to end in this process against loopback servers: the
// bytes it prints, the request it sends, and the exit status of each way a
// run can end.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "format/json_writer.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A loopback port with nothing listening on it.
std::string ClosedPort() {
  // The zeroed address leaves sin_port at 0, which asks the kernel to choose a free port at bind.
  // The socket is bound but listen is not called, and after close a connection to that port is
  // refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  // After bind the local address still holds port 0, so the chosen port has to be read back before
  // the close. The size is passed in and out, hence it is set to the full structure first.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return std::to_string(ntohs(addr.sin_port));
}

// The script reads the request before it answers. The chain works on a temporary that ends with
// this statement, and std::move lets the returned Script take over its contents rather than copy
// them.
Script Answer(std::string bytes) { return std::move(Script().Receive().Send(std::move(bytes))); }
// Over plain http credentials go out only in answer to a challenge.
Script BasicChallenge() {
  // A test with credentials lists this script first and the real answer second, so the request
  // that carries the Authorization line is the one at index 1. Content-Length: 0 tells the client
  // that the challenge has no body to wait for.
  return Answer("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n");
}

// The expected status separates the causes: 2 for an unusable command line or local file, 3 for a
// bad URL, 4 for a connection that fails. In each case standard output stays empty and the message
// on standard error carries the program's prefix.
TEST(CliExitStatus, WithoutAnAnswer) {
  const std::string refused = "http://127.0.0.1:" + ClosedPort() + "/";
  // The rows naming host h must end with 2, so the bad option or unreadable file has to win over
  // any trouble in reaching h. The last row uses https yet expects 4 and not 5, because the TCP
  // connection is refused before a TLS handshake can begin.
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{}, 2},
      {{"--bogus", "http://h/"}, 2},
      {{"--ca-file", "/nonexistent/ca.pem", "http://h/"}, 2},
      {{"--custom", "/nonexistent/query.txt", "http://h/"}, 2},
      {{"-d", "@/nonexistent/body", "http://h/"}, 2},
      {{"-u", "anna", "http://h/"}, 2},  // no terminal to ask on
      {{"ftp://127.0.0.1/"}, 3},
      {{"http://127.0.0.1:port/"}, 3},
      {{"--cert", "http://127.0.0.1/"}, 3},
      {{"--cert", "https://127.0.0.1:x/"}, 3},
      {{refused}, 4},
      {{"--cert", "https://127.0.0.1:" + ClosedPort() + "/"}, 4},
  };
  for (const auto& [args, status] : cases) {
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, status) << ::testing::PrintToString(args) << run.Err;
    EXPECT_EQ(run.Out, "") << ::testing::PrintToString(args);
    EXPECT_NE(run.Err.find("halvorn: "), std::string::npos);
  }
}

// An error answer is still an answer, so 404 ends with 0 unless --fail is given, and then with 1.
// The 399 row fixes the lower edge: with --fail it still ends with 0.
TEST(CliExitStatus, AnswersAndFail) {
  struct TCase {
    std::string Response;
    bool Fail;
    int Status;
  };
  const std::vector<TCase> cases = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 0},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!", false, 0},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!", true, 1},
      {"HTTP/1.0 399 Odd\r\nContent-Length: 0\r\n\r\n", true, 0},
      {"HTTP/1.0 500 Broken\r\nContent-Length: 0\r\n\r\n", true, 1},
  };
  for (const TCase& c : cases) {
    // Each case gets its own server holding a single script, so no answer is left over for the
    // next case.
    ScriptedServer server({Answer(c.Response)});
    std::vector<std::string> args{"-q", "options", server.Url("/")};
    if (c.Fail) args.push_back("--fail");
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, c.Status) << c.Response;
  }
}

TEST(CliExitStatus, TimeOutAndTls) {
  {
    // The server takes the request and then says nothing until the client hangs up. Its own limit
    // of 5000 ms is 25 times the client's 200 ms, so the client's timeout is the one that ends the
    // run.
    ScriptedServer silent({std::move(Script().Receive().AwaitClientClose(5000ms))});
    const TCliRun run = RunCli({"--timeout", "0.2", silent.Url("/")});
    EXPECT_EQ(run.Status, 4) << run.Err;
    // The message must give the limit as it was typed, 0.2 s, and not a rounded or converted
    // figure.
    EXPECT_NE(run.Err.find("No answer within 0.2 s"), std::string::npos) << run.Err;
  }
  {
    // There is no Receive step because the client opens with a TLS handshake and not with an HTTP
    // request. Plain text comes back where a TLS record is due, which must end with 5, apart from
    // the 4 of a failed connection.
    ScriptedServer plain({std::move(Script().Send("HTTP/1.0 200 OK\r\n\r\nnot TLS").Close())});
    const TCliRun run = RunCli({"https://127.0.0.1:" + plain.Port() + "/"});
    EXPECT_EQ(run.Status, 5) << run.Err;
  }
}

TEST(CliOutput, AnswerByteForByte) {
  // The length is given because the body holds a NUL, at which a plain C string would end after 6
  // bytes. The count is 4 for the tag, 2 for CR LF, then NUL, 0xFF and LF, which makes 9 and
  // agrees with the Content-Length below.
  const std::string body("<a/>\r\n\x00\xFF\n", 9);
  const std::string response =
      "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: 9\r\n\r\n" + body;
  // The head is printed with LF for each CR LF, including the blank line that closes it, while the
  // body keeps its own CR LF. With neither --headers nor --body, the output is simply the two
  // joined.
  const std::string head = "HTTP/1.1 207 Multi-Status\nContent-Type: text/xml\nContent-Length: 9\n\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", head + body}, {"--headers", head}, {"--body", body}};
  for (const auto& [part, expected] : cases) {
    ScriptedServer server({Answer(response)});
    std::vector<std::string> args{"-q", "allprop-1", server.Url("/dav/")};
    if (!part.empty()) args.push_back(part);
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, expected) << part;
    EXPECT_NE(server.Received().find("PROPFIND /dav/ HTTP/1.0\r\n"), std::string::npos);
    EXPECT_NE(server.Received().find("\r\nDepth: 1\r\n"), std::string::npos);
  }
}

TEST(CliOutput, CustomQueryAsSent) {
  ScriptedServer server({Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  // The data mixes CR LF, a tab and a two-byte character, so any conversion of line ends or
  // character set would show. It is 12 bytes long, and Content-Length must count bytes and not
  // characters.
  const std::string data = "<x>\r\n\t\xC3\xA9</x>";
  const TCliRun run = RunCli({"-X", "SEARCH", "-H", "Depth: 1", "-H", "Accept: */*", "-d", data, server.Url("/s")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string sent = server.Received();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check: the request line must come first.
  EXPECT_EQ(sent.rfind("SEARCH /s HTTP/1.0\r\n", 0), 0u) << sent;
  // The pattern runs on to the blank line, so the user's header lines must stand last in the head
  // and in the order given.
  EXPECT_NE(sent.find("\r\nDepth: 1\r\nAccept: */*\r\n\r\n"), std::string::npos) << sent;
  // The data is the body, byte for byte, and nothing follows it.
  EXPECT_EQ(sent.substr(sent.size() - data.size() - 4), "\r\n\r\n" + data);
  EXPECT_NE(sent.find("Content-Length: " + std::to_string(data.size()) + "\r\n"), std::string::npos);

  // Leaving out -d differs from giving empty data: here no Content-Length goes out at all, whereas
  // --data with an empty string sends Content-Length: 0, as head_lines_test.cpp checks.
  ScriptedServer bare({Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  ASSERT_EQ(RunCli({"-X", "MKCOL", bare.Url("/c/")}).Status, 0);
  const std::string without = bare.Received();
  EXPECT_EQ(without.substr(without.size() - 4), "\r\n\r\n") << "no body without --data";
  EXPECT_EQ(without.find("Content-Length"), std::string::npos);
}

TEST(CliOutput, CustomQueryFromFile) {
  ScriptedServer server({Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  // The method is on the first line and a header line follows; the body starts at the XML line
  // without a blank line before it. One body line ends in CR LF and the other in LF, and both must
  // be sent with LF.
  TempFile query("REPORT\nDepth: 1\n<?xml version=\"1.0\"?>\r\n<q/>\n");
  const TCliRun run = RunCli({"--custom", query.Path(), server.Url("/book/")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string sent = server.Received();
  EXPECT_EQ(sent.rfind("REPORT /book/ HTTP/1.0\r\n", 0), 0u) << sent;
  // As the Custom Query dialog sends it: each line with LF, a closing CR LF line.
  const std::string body = "<?xml version=\"1.0\"?>\n<q/>\n\r\n\n\r\n\n";
  EXPECT_EQ(sent.substr(sent.size() - body.size()), body) << sent;
}

TEST(CliCredentials, PasswordFromStdinNeverShown) {
  ScriptedServer server({BasicChallenge(), Answer("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nfine")});
  // The password holds a blank, a colon and a two-byte character. The name therefore ends at the
  // first colon only, and the bytes must reach Base64 unchanged.
  const std::string password = "pa ss:w\xC3\xB6rd";
  // Only the first line of standard input is the password, without its CR LF. If the line end or
  // the word after it were taken too, the Base64 text compared below would differ.
  const TCliRun run = RunCli({"-u", "anna", "--password-stdin", "--verbose", server.Url("/")}, password + "\r\nrest\n");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(server.Received(1).find("Authorization: Basic " + Base64("anna:" + password) + "\r\n"), std::string::npos);
  EXPECT_NE(run.Err.find("> Authorization: Basic ****\n"), std::string::npos) << run.Err;
  // Base64 is only an encoding that anyone can reverse, so the encoded pair must stay out of both
  // streams just as the password itself must, even with --verbose.
  for (const std::string& secret : {password, Base64("anna:" + password)}) {
    EXPECT_EQ(run.Out.find(secret), std::string::npos);
    EXPECT_EQ(run.Err.find(secret), std::string::npos);
  }
}

TEST(CliOutput, JsonParsesAndHoldsTheFields) {
  // The quotes and the backslash in X-Quote must survive JSON escaping. The s suffix keeps the
  // body's NUL and the byte after it, which a plain C string would lose.
  ScriptedServer server(
      {BasicChallenge(), Answer("HTTP/1.1 404 Not Found\r\nX-Quote: \"a\\b\"\r\nContent-Length: 3\r\n\r\n\xFF\x00z"s)});
  const TCliRun run = RunCli({"--json", "-u", "anna:s3cret", "-q", "propname-0", server.Url("/p")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // One parse (python3 starts slowly), the fields joined by "|".
  const std::string fields = JsonQuery(
      run.Out,
      "\"|\".join(str(x) for x in [d[\"status\"], d[\"text\"], d[\"query\"], d[\"answered\"], d[\"headers\"][-3], "
      "d[\"body\"][0][\"base64\"], len(d[\"body\"]), len(d[\"exchanges\"]), "
      "d[\"exchanges\"][1][\"request\"][\"head\"][0], "
      "d[\"exchanges\"][1][\"times_ms\"][\"total\"] > 0, "
      "[l for l in d[\"exchanges\"][1][\"request\"][\"head\"] if l.startswith(\"Authorization\")]])");
  // The bytes FF 00 7A are not valid UTF-8, so the body comes as one base64 piece, "/wB6". There
  // are two exchanges, the challenge and the repeated request, and the second shows its
  // Authorization line masked.
  EXPECT_EQ(fields, "404|Not Found|propname-0|True|X-Quote: \"a\\b\"|" + Base64(std::string("\xFF\x00z", 3)) +
                        "|1|2|PROPFIND /p HTTP/1.0|True|['Authorization: Basic ****']");
  EXPECT_EQ(run.Out.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.Out.find(Base64("anna:s3cret")), std::string::npos);
}

TEST(CliOutput, JsonForNoAnswer) {
  // With --json a failed run still writes a document to standard output, unlike the plain runs in
  // WithoutAnAnswer. JsonQuery gives Python's view of the values, so a JSON null for the status
  // reads as None.
  const TCliRun run = RunCli({"--json", "http://127.0.0.1:" + ClosedPort() + "/"});
  EXPECT_EQ(run.Status, 4);
  EXPECT_EQ(JsonQuery(run.Out, "d[\"answered\"], d[\"status\"], d[\"failure\"][\"kind\"]"),
            "False None connection-refused");
}

}  // namespace
}  // namespace halvorn::testing
