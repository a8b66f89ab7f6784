// HAR files: every field HAR 1.2 requires, checked against a schema of them
// by python3-jsonschema, and no secret in the file.
#include <string>

#include <gtest/gtest.h>

#include "format/har.h"
#include "http/httpsend.h"
#include "tests/fixtures/har_schema.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

TEST(Har, WrittenFilesHoldEveryRequiredFieldAndNoSecret) {
  ScriptedServer server({
      Script().Receive().Send("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nSet-Cookie: "
                              "session=topsecret\r\nContent-Length: 4\r\n\r\n<m/>"),
      Script().Receive().Send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 2\r\n\r\n\xff\xfe"),
  });
  THTTPSend first;
  first.Timeout = 2000;
  first.Headers = {"Authorization: Basic dTpwYXNzd29yZA==", "Cookie: id=cookiesecret", "Depth: 1"};
  first.Document.Data = "<propfind/>";
  const std::string url = "http://alice:urlsecret@127.0.0.1:" + server.Port() + "/dav/?a=1&b=two";
  ASSERT_TRUE(first.PerformRequest("PROPFIND", url));
  THTTPSend second;
  second.Timeout = 2000;
  second.Document.Data = std::string("\x00\x01", 2);
  ASSERT_TRUE(second.PerformRequest("POST", server.Url("/bin")));
  THTTPSend refused;  // no answer at all: status 0, said in a comment
  refused.Timeout = 2000;
  EXPECT_FALSE(refused.PerformRequest("GET", "http://127.0.0.1:" + testing::ClosedPort() + "/"));

  const std::string secondBody = second.Document.Data;
  const THarEntry entries[] = {{&first.LastExchange, first.Document.Data, true},
                               {&second.LastExchange, secondBody, true},
                               {&refused.LastExchange, {}, false}};
  const std::string har = HarDocument(entries, "0.1.0");
  std::string said;
  EXPECT_EQ(testing::ValidateAgainstTheHarSchema(har, said), 0) << said << har;
  for (const char* secret : {"dTpwYXNzd29yZA", "cookiesecret", "urlsecret", "topsecret"})
    EXPECT_EQ(har.find(secret), std::string::npos) << secret;
  for (const char* part : {"\"queryString\":[{\"name\":\"a\",\"value\":\"1\"},{\"name\":\"b\",\"value\":\"two\"}]",
                           "\"text\":\"<m/>\"", "\"redirectURL\":\"/elsewhere\"", "\"encoding\":\"base64\"",
                           "\"text\":\"//4=\"", "\"status\":0", "\"httpVersion\":\"HTTP/1.0\""})
    EXPECT_NE(har.find(part), std::string::npos) << part << " in " << har;
  // The schema check itself refuses what lacks a required field.
  std::string broken = har;
  broken.replace(broken.find("\"redirectURL\""), 13, "\"redirectUrl\"");
  said.clear();
  EXPECT_NE(testing::ValidateAgainstTheHarSchema(broken, said), 0) << broken;
}

}  // namespace
}  // namespace halvorn
