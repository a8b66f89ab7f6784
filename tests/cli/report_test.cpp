// What the command line prints of a query result: the answer's bytes, the
// verbose trace and the JSON document, with every credential masked.
#include <string>

#include <gtest/gtest.h>

#include "cli/report.h"

namespace halvorn::cli {
namespace {

TQueryResult SampleResult() {
  TQueryResult result;
  result.Answered = true;
  result.StatusCode = 200;
  result.StatusText = "OK";
  result.HeaderLines = {"HTTP/1.1 200 OK", "Content-Type: text/plain"};
  result.Body =
      "line\r\nbin\xFF"
      "ary";
  TExchangeRecord exchange;
  exchange.Method = "PROPFIND";
  exchange.Url = "http://anna:s3cret@127.0.0.1:8080/x";
  exchange.Host = "127.0.0.1";
  exchange.Port = "8080";
  exchange.RequestHead =
      "PROPFIND /x HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nAuthorization: Basic YW5uYTpzM2NyZXQ=\r\n\r\n";
  exchange.RequestBody = std::make_shared<const std::string>("<body/>\r\n\n");
  exchange.ResponseHead = result.HeaderLines;
  exchange.Times.Connect = 0.25;
  exchange.Times.Total = 1.5;
  result.Exchanges.push_back(exchange);
  return result;
}

TEST(Report, AnswerTextParts) {
  const TQueryResult result = SampleResult();
  const std::string head = "HTTP/1.1 200 OK\nContent-Type: text/plain\n";
  EXPECT_EQ(AnswerText(result, TPart::All), head + "\n" + result.Body);
  EXPECT_EQ(AnswerText(result, TPart::Headers), head + "\n");
  EXPECT_EQ(AnswerText(result, TPart::Body), result.Body);  // the 0xFF byte included
}

TEST(Report, CredentialLinesMasked) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Authorization: Basic YW5uYTpzM2NyZXQ=", "Authorization: Basic ****"},
      {"authorization:Digest username=\"anna\", response=\"abc\"", "authorization:Digest ****"},
      {"Proxy-Authorization: Bearer tok", "Proxy-Authorization: Bearer ****"},
      {"Authorization: tokenonly", "Authorization: ****"},
      {"X-Authorization-Hint: none", "X-Authorization-Hint: none"},
      {"Host: h", "Host: h"},
  };
  for (const auto& [line, masked] : cases) EXPECT_EQ(MaskCredentialLine(line), masked);
}

TEST(Report, UrlPasswordMasked) {
  EXPECT_EQ(MaskUrlPassword("http://anna:s3cret@h:80/p?q=a:b@c"), "http://anna:****@h:80/p?q=a:b@c");
  EXPECT_EQ(MaskUrlPassword("https://anna@h/"), "https://anna@h/");
  EXPECT_EQ(MaskUrlPassword("http://h/a:b@c"), "http://h/a:b@c");
}

TEST(Report, VerboseShowsRequestMaskedAndTimings) {
  const std::string text = VerboseText(SampleResult());
  EXPECT_NE(text.find("> PROPFIND /x HTTP/1.0\n> Host: 127.0.0.1:8080\n> Authorization: Basic ****\n>\n> <body/>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("< HTTP/1.1 200 OK\n"), std::string::npos);
  EXPECT_NE(text.find("* connect: 0.250 ms\n"), std::string::npos);
  EXPECT_NE(text.find("* name_lookup: -\n"), std::string::npos);
  EXPECT_EQ(text.find("YW5uYTpzM2NyZXQ="), std::string::npos);
}

TEST(Report, JsonHoldsNoCredential) {
  TCliOptions options;
  options.Url = "http://anna:s3cret@127.0.0.1:8080/x";
  options.QueryName = "allprop-0";
  const std::string json = QueryJson(options, SampleResult());
  EXPECT_EQ(json.find("s3cret"), std::string::npos) << json;
  EXPECT_EQ(json.find("YW5uYTpzM2NyZXQ="), std::string::npos) << json;
  EXPECT_NE(json.find(R"("body":[{"base64":")"), std::string::npos);  // 0xFF is not UTF-8
  EXPECT_NE(json.find(R"("status":200)"), std::string::npos);
}

}  // namespace
}  // namespace halvorn::cli
