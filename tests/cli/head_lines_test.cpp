// The user's -H lines and --custom files on the command line: a line of the
// program's own name goes out once, the user's; what cannot be framed or
// sent is refused in words before anything is sent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"

namespace halvorn::testing {
namespace {

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CliHeadLines, AUsersLineReplacesTheProgramsOwn) {
  // A header given with an empty value, as in "User-Agent:", removes the program's line
  // altogether. Empty --data still counts as a body and sends Content-Length: 0. With chunked
  // coding "abc" goes out as size 3, the data, then the closing chunk of size 0, and
  // Content-Length is dropped.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> sent;     // each exactly once
    std::vector<std::string> notSent;  // none of these
  } cases[] = {
      {{"-X", "GET", "-H", "Host: localhost"}, {"\r\nHost: localhost\r\n"}, {"Host: 127.0.0.1"}},
      {{"-X", "GET", "-H", "User-Agent: probe/2"}, {"\r\nUser-Agent: probe/2\r\n"}, {"Halvorn)"}},
      {{"-X", "GET", "-H", "User-Agent:"}, {"\r\nHost: "}, {"User-Agent"}},
      {{"-X", "PUT", "--data", ""}, {"\r\nContent-Length: 0\r\n"}, {"Content-Type"}},
      {{"-X", "PUT", "--data", "", "-H", "Content-Type: text/vcard"}, {"\r\nContent-Length: 0\r\n", "text/vcard"}, {}},
      {{"-X", "PUT", "--data", "abc", "-H", "Content-Length: 3"}, {"\r\nContent-Length: 3\r\n\r\nabc"}, {}},
      {{"--http1.1", "-X", "POST", "--data", "abc", "-H", "Transfer-Encoding: chunked"},
       {"\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
       {"Content-Length"}},
  };
  for (const auto& c : cases) {
    ScriptedServer server({std::move(Script().Receive().Send(kOk).Close())});
    std::vector<std::string> args = c.args;
    args.push_back(server.Url("/r"));
    const TCliRun run = RunCli(args);
    server.Wait();
    // The URL has already been appended, so a row needs at least two arguments of its own for
    // args[2] to name one of them or the URL.
    SCOPED_TRACE(args.front() + " " + args[1] + " " + args[2]);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::string sent = server.Received();
    for (const std::string& part : c.sent) EXPECT_EQ(Count(sent, part), 1u) << part << " in " << sent;
    for (const std::string& part : c.notSent) EXPECT_EQ(Count(sent, part), 0u) << part << " in " << sent;
    // This holds for all rows: a user's Host line must replace the program's line and not join it,
    // and changing other headers must not lose it.
    EXPECT_EQ(Count(sent, "\r\nHost:"), 1u) << sent;
  }
}

TEST(CliHeadLines, WhatCannotBeSentIsRefusedBeforeAnyConnection) {
  // The length is passed so that the bytes from the first NUL on reach the file; without it the
  // string would stop there and the file would hold nothing to refuse.
  TempFile nul(std::string("GET\nX-A: 1\0\n", 13));
  TempFile noMethod("\nDepth: 1\n<x/>\n");
  // The literal is split because a hex escape takes as many hex digits as follow, and the F of
  // FIND would otherwise become part of the escape.
  TempFile control(
      "PROP\x01"
      "FIND\nDepth: 1\n");
  // An empty Content-Length value is compared with the body's 4 bytes and refused; it does not
  // remove the line as an empty User-Agent does. Chunked coding is refused here for want of
  // --http1.1, and gzip is refused even with that option.
  const struct {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"-X", "PUT", "--data", "abcd", "-H", "Content-Length: 3"}, "says \"3\" but the body is 4 bytes"},
      {{"-X", "PUT", "--data", "abcd", "-H", "Content-Length:"}, "says \"\" but the body is 4 bytes"},
      {{"-X", "POST", "--data", "abc", "-H", "Transfer-Encoding: chunked"}, "needs HTTP/1.1"},
      {{"--http1.1", "-X", "POST", "--data", "abc", "-H", "Transfer-Encoding: gzip"}, "only chunked"},
      {{"--custom", nul.Path()}, "control byte 0x00"},
      {{"--custom", noMethod.Path()}, "The method is empty."},
      {{"--custom", control.Path()}, "control byte 0x01"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({std::move(Script().Receive().Send(kOk).Close())});
    std::vector<std::string> args = c.args;
    args.push_back(server.Url("/r"));
    const TCliRun run = RunCli(args);
    // A refused run never connects, so the server is knocked before it is waited for. The count
    // read after both must still be 0, which means that the knock itself is not counted.
    server.Knock();
    server.Wait();
    EXPECT_EQ(run.Status, 2) << c.words;
    EXPECT_NE(run.Err.find(c.words), std::string::npos) << run.Err;
    EXPECT_EQ(server.Connections(), 0u) << c.words;
  }
}

}  // namespace
}  // namespace halvorn::testing
