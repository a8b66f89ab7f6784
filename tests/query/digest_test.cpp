// The Digest helpers as tables of cases, and Digest answers as known answers:
// RFC 2617's example, values computed apart (Python's hashlib), and answers
// checked by an independent server-side verifier. RFC 7616's algorithms are
// tested with the challenge reader in tests/http/auth_test.cpp.
#include "query/digest.h"

#include <gtest/gtest.h>

#include "tests/fixtures/digest_verifier.h"

namespace halvorn {
namespace {

using testing::Md5HexForTest;

// Follows a Digest challenge from raw header lines to a finished answer. The first tests cover the
// text helpers: finding a header line, reading its scheme, reading one parameter and writing bytes
// as hex. The later ones give a challenge line, a method and a request to the answer builder.
// DigestAuthorizationWithClientNonce takes a fixed client nonce, so its output can be compared
// byte for byte; DigestAuthorization picks its own, so its output is searched, tested for
// emptiness or handed to the verifier. Mufasa() supplies the request these tests start from, and
// each changes its own copy.
TEST(PosNoCase, FindsTheFirstOccurrenceIgnoringAsciiCase) {
  struct Case {
    std::string sub, text;
    // Counted from 1, so 0 is free to mean "not found"; an empty search text also gives 0, even in
    // an empty text.
    std::int32_t pos;
  } cases[] = {
      {"b", "abc", 2},
      {"B", "abc", 2},
      {"abc", "xxABCabc", 3},
      {"digest", "WWW-Authenticate: Digest realm", 19},
      {"abc", "abc", 1},
      {"", "abc", 0},
      {"", "", 0},
      {"x", "abc", 0},
      {"abcd", "abc", 0},
      {"a", "", 0},
      {"\xc3\xa9", "x\xc3\xa9", 2},  // UTF-8 bytes match as bytes
      {"\xc3\x89", "x\xc3\xa9", 0},  // but only ASCII letters fold
      {std::string("\0b", 2), std::string("a\0B", 3), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(PosNoCase(c.sub, c.text), c.pos) << c.sub << " in " << c.text;
}

TEST(FindHeaderLine, FindsTheFirstLineAtOrAfterStartThatBeginsWithTheText) {
  const TLineList lines = {
      "HTTP/1.0 401 Unauthorized", "  www-authenticate: Basic realm=\"x\"", "WWW-Authenticate: Digest realm=\"y\"",
      "Content-Length: 0",         "\t\x01WWW-AUTHENTICATE-Extra",          "",
  };
  struct Case {
    std::string text;
    // Counted from 0, unlike PosNoCase, so a miss is -1. A start at or past the end, such as 6 or
    // 100 for these six lines, is a miss and not an error.
    std::int32_t start, index;
  } cases[] = {
      {"WWW-Authenticate", 0, 1},      // leading blanks and lower case
      {" www-AUTHENTICATE \t", 0, 1},  // the text is trimmed
      {"WWW-Authenticate:", 0, 1},
      {"WWW-Authenticate", 1, 1},
      {"WWW-Authenticate", 2, 2},  // the later of two matching lines
      {"WWW-Authenticate", 3, 4},  // no colon needed; control bytes skipped
      {"WWW-Authenticate", 5, -1},
      {"WWW-Authenticate", 6, -1},
      {"WWW-Authenticate", 100, -1},
      {"WWW-Authenticate", -5, 1},  // a negative start counts as 0
      {"Content", 0, 3},
      {"HTTP/1.0 401 Unauthorized!", 0, -1},
      {"", 0, -1},  // an empty text matches nothing
      {" \r\n", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindHeaderLine(c.text, lines, c.start), c.index) << c.text << " from " << c.start;
  EXPECT_EQ(FindHeaderLine("WWW-Authenticate", {}, 0), -1);
}

// Stricter than FindHeaderLine, which accepts any line that begins with the text. A line such as
// WWW-Authenticate-Info can be found there and still give an empty scheme here, so a caller has to
// expect an empty result.
TEST(AuthScheme, GivesTheSchemeWordOfAWwwAuthenticateLineInTheServersCase) {
  struct Case {
    std::string line, scheme;
  } cases[] = {
      {"WWW-Authenticate: Digest realm=\"x\"", "Digest"},
      {"www-authenticate: digest realm=x", "digest"},
      {"WWW-Authenticate: dIgEsT realm=x", "dIgEsT"},
      {"WWW-Authenticate: Negotiate abc", "Negotiate"},
      {"  WWW-Authenticate :   Basic    realm=x", "Basic"},
      {"WWW-Authenticate:Digest realm=x", "Digest"},
      {"WWW-Authenticate: Basic", "Basic"},  // a scheme alone is a challenge
      {"WWW-Authenticate:   Negotiate   ", "Negotiate"},
      {"WWW-Authenticate: Negotiate, Basic realm=x", "Negotiate"},  // the first of several
      {"WWW-Authenticate:", ""},
      {"Proxy-Authenticate: Digest realm=x", ""},
      {"X-WWW-Authenticate: Digest realm=x", ""},
      {"WWW-Authenticate Digest realm=x", ""},  // no colon at all
      {"", ""},
      {"WWW-Authenticate-Info: Digest a", ""},               // the whole name must match
      {"WWW-Authenticate: Digest\trealm=x, a=b", "Digest"},  // any blank ends the scheme
      {"WWW-Authenticate: realm=x", ""},                     // parameters without a scheme
  };
  for (const auto& c : cases) EXPECT_EQ(AuthScheme(c.line), c.scheme) << c.line;
}

// Values are read by the grammar, whichever of the two forms the server
// used; the quoted switch does not change the reading.
TEST(ChallengeParam, ReadsTokenAndQuotedValuesAlike) {
  // Just the parameters, without header name or scheme. The comma inside the quoted qop value must
  // not end that value.
  const std::string rfc =
      "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  struct Case {
    // An absent parameter and one with an empty value both read as an empty string, so the result
    // alone cannot tell them apart.
    std::string name, challenge, value;
  } cases[] = {
      {"realm", rfc, "testrealm@host.com"},
      {"REALM", rfc, "testrealm@host.com"},
      {"qop", rfc, "auth,auth-int"},
      {"nonce", rfc, "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
      {"opaque", rfc, "5ccc069c403ebaf9f0171e9517f40e41"},
      {"domain", rfc, ""},
      {"realm", "Digest ReAlM=\"r\"", "r"},                // with the scheme in front
      {"realm", "realm=\"a\\\"b\", nonce=\"n\"", "a\"b"},  // escapes removed
      {"realm", "realm=\"a\\\\\"b\"", "a\\"},              // an escaped backslash, then the end
      {"realm", "realm=\"\", nonce=\"n\"", ""},
      {"realm", "realm=\"  spaced  \"", "  spaced  "},
      {"realm", "realm=\"abc", "abc"},  // no closing quote: to the end
      {"realm", "realm=abc", "abc"},
      {"algorithm", "algorithm=MD5, nonce=\"n1\"", "MD5"},  // not the next quoted value
      {"qop", "qop=auth, realm=\"r\"", "auth"},
      {"realm", "opaque=\"realm=xyz\", realm=\"r\"", "r"},  // not inside another value
      {"nonce", "cnonce=\"c\", nonce=\"n\"", "n"},          // nor inside another name
      {"algorithm", "realm=\"r\", algorithm=MD5-sess", "MD5-sess"},
      {"algorithm", "algorithm =  MD5  , qop=\"auth\"", "MD5"},
      {"algorithm", "algorithm=\"MD5\", realm=\"r\"", "MD5"},
      {"algorithm", "algorithm=", ""},
      {"stale", "realm=\"r\"", ""},
  };
  for (const auto& c : cases) {
    // Each row runs with the switch both ways and expects one value, so a quoted and an unquoted
    // reading cannot drift apart.
    EXPECT_EQ(ChallengeParam(c.name, c.challenge, true), c.value) << c.challenge;
    EXPECT_EQ(ChallengeParam(c.name, c.challenge, false), c.value) << c.challenge;
  }
}

TEST(BytesToHex, WritesLowercaseDigitsOptionallySeparated) {
  EXPECT_EQ(ByteToHex(0x00), "00");
  EXPECT_EQ(ByteToHex(0x0a), "0a");
  EXPECT_EQ(ByteToHex(0x1f), "1f");
  EXPECT_EQ(ByteToHex(0xa0), "a0");
  EXPECT_EQ(ByteToHex(0xff), "ff");
  // The length is given because the first byte is zero; taken as a C string this would be empty.
  const std::string three("\x00\x1f\xa0", 3);
  EXPECT_EQ(BytesToHex(three, false), "001fa0");
  EXPECT_EQ(BytesToHex(three, true), "00:1f:a0");
  EXPECT_EQ(BytesToHex("\x0a", true), "0a");
  // Empty input needs its own check, since the separated length of 3n - 1 does not hold for n = 0.
  EXPECT_EQ(BytesToHex("", false), "");
  EXPECT_EQ(BytesToHex("", true), "");
  // Two digits a byte and a colon between bytes make 3n - 1 characters: 16 bytes give 47, 20 give
  // 59 and 32 give 95. Without colons, 32 bytes give 64.
  EXPECT_EQ(BytesToHex(std::string(16, '\xab'), true).size(), 47u);
  EXPECT_EQ(BytesToHex(std::string(20, '\xab'), true).size(), 59u);
  EXPECT_EQ(BytesToHex(std::string(32, '\xab'), true).size(), 95u);
  EXPECT_EQ(BytesToHex(std::string(32, '\xab'), false).size(), 64u);
}

// RFC 2617, section 3.5.
const std::string kRfcChallenge =
    "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
const std::string kRfcHA1 = "939e7578ed9e3c518a452acee763bce9";  // MD5("Mufasa:testrealm@host.com:Circle Of Life")
const std::string kRfcHA2 = "39aff3a2bab6126f332b942af96d3366";  // MD5("GET:/dir/index.html")

// Builds the request that belongs to the RFC example; the default URL yields the uri
// /dir/index.html. It returns a fresh object on each call, so a test may change user, password or
// URL without touching another test.
HTTPrequestType Mufasa(std::string url = "http://www.nowhere.org/dir/index.html") {
  HTTPrequestType request;
  request.URL = std::move(url);
  request.Username = "Mufasa";
  request.Password = "Circle Of Life";
  request.AuthEnabled = true;
  return request;
}

TEST(DigestAuthorization, ReproducesTheRfc2617ExampleWithItsClientNonce) {
  // The result starts at username: the word "Digest" is not part of it and has to be put in front
  // when the header is built. The nc and qop values stand without quotes, and of the offered
  // "auth,auth-int" the answer names auth.
  EXPECT_EQ(DigestAuthorizationWithClientNonce(kRfcChallenge, "GET", Mufasa(), "0a4f113b"),
            "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "nc=00000001, cnonce=\"0a4f113b\", qop=auth, response=\"6629fae49393a05397450978507c4ef1\", "
            "uri=\"/dir/index.html\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

TEST(DigestAuthorization, EveryAnswerHasAFreshClientNonce) {
  // Filled by position: realm, nonce, opaque, algorithm, qop, user, password. The empty algorithm
  // matches a challenge that names none.
  const testing::DigestServerSide side{"testrealm@host.com",
                                       "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                                       "5ccc069c403ebaf9f0171e9517f40e41",
                                       "",
                                       "auth",
                                       "Mufasa",
                                       "Circle Of Life"};
  std::string cnonces[2];
  for (std::string& cnonce : cnonces) {
    const std::string answer = DigestAuthorization(kRfcChallenge, "GET", Mufasa());
    const auto at = answer.find("cnonce=\"");
    ASSERT_NE(at, std::string::npos) << answer;
    // The 8 is the length of cnonce=" including its quote, so the piece runs from just after that
    // quote up to the next one.
    cnonce = answer.substr(at + 8, answer.find('"', at + 8) - at - 8);
    // Sixteen hex digits, which is eight bytes written as hex.
    EXPECT_EQ(cnonce.size(), 16u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;
    const std::string request = "GET /dir/index.html HTTP/1.0\r\nAuthorization: Digest " + answer + "\r\n\r\n";
    // The verifier returns an empty string when it accepts the request, so a failure prints its
    // complaint.
    EXPECT_EQ(testing::VerifyDigestRequest(request, side), "");
  }
  EXPECT_NE(cnonces[0], cnonces[1]);
}

// Known answers with the client nonce "0a4f113b"; the responses were computed
// with Python's hashlib.
TEST(DigestAuthorization, KnownAnswers) {
  // This URL has no path, so the answers built from it must carry the uri "/".
  HTTPrequestType ur = Mufasa("http://example.org");
  ur.Username = "u";
  ur.Password = "p";
  // Copied after user and password are set, so the two requests differ in the URL alone.
  HTTPrequestType dav = ur;
  dav.URL = "http://example.org/dav/";
  struct Case {
    const char* what;
    std::string line, method;
    HTTPrequestType request;
    std::string answer;
  } cases[] = {
      {"MD5-sess builds A1 from MD5(user:realm:password), nonce and cnonce (RFC 2617 form)",
       "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", algorithm=MD5-sess",
       "GET", Mufasa(),
       "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "nc=00000001, cnonce=\"0a4f113b\", qop=auth, response=\"8e3825c57e897f5a0dec6c2d4e5059d0\", "
       "uri=\"/dir/index.html\", algorithm=MD5-sess"},
      {"MD5-sess in any case, echoed as written",
       "WWW-Authenticate: Digest algorithm=md5-SESS, realm=\"testrealm@host.com\", qop=\"auth\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
       "GET", Mufasa(),
       "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "nc=00000001, cnonce=\"0a4f113b\", qop=auth, response=\"8e3825c57e897f5a0dec6c2d4e5059d0\", "
       "uri=\"/dir/index.html\", algorithm=md5-SESS"},
      {"MD5 keeps the plain A1 and is echoed", kRfcChallenge + ", algorithm=MD5", "GET", Mufasa(),
       "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "nc=00000001, cnonce=\"0a4f113b\", qop=auth, response=\"6629fae49393a05397450978507c4ef1\", "
       "uri=\"/dir/index.html\", algorithm=MD5, opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
      {"without qop the response is MD5(HA1:nonce:HA2), without nc and cnonce",
       "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"", "GET", ur,
       "username=\"u\", realm=\"r\", nonce=\"n\", response=\"f23121ca97143c6b358da620220c83b4\", uri=\"/\""},
      {"empty realm and nonce leave their pieces out but enter A1 and the response",
       "WWW-Authenticate: Digest qop=\"auth\"", "PROPFIND", ur,
       "username=\"u\", nc=00000001, cnonce=\"0a4f113b\", qop=auth, "
       "response=\"acce5d7cb1bd4cd553b26159a71ecd8c\", uri=\"/\""},
      {"the method is used in the case the engine holds it",
       "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", "propfind", dav,
       "username=\"u\", realm=\"r\", nonce=\"n\", nc=00000001, cnonce=\"0a4f113b\", qop=auth, "
       "response=\"b510e55d36eccd33d81f3903dbe86867\", uri=\"/dav/\""},
      {"upper-case method", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", "PROPFIND", dav,
       "username=\"u\", realm=\"r\", nonce=\"n\", nc=00000001, cnonce=\"0a4f113b\", qop=auth, "
       "response=\"17de46d04213d26c0e1c5e15d086c38d\", uri=\"/dav/\""},
  };
  // The whole string is compared, so the order of the pieces counts as well: username, realm,
  // nonce, nc, cnonce, qop, response, uri, algorithm, opaque, with the absent ones left out. The
  // two MD5-sess rows share one response although the algorithm is spelt differently, whereas
  // "propfind" and "PROPFIND" give two different ones.
  for (const auto& c : cases)
    EXPECT_EQ(DigestAuthorizationWithClientNonce(c.line, c.method, c.request, "0a4f113b"), c.answer) << c.what;
}

TEST(DigestAuthorization, MD5SessMatchesAnIndependentComputation) {
  const std::string line =
      "WWW-Authenticate: Digest realm=\"dav@halvorn\", nonce=\"3f2a9d\", qop=\"auth\", algorithm=MD5-sess, "
      "opaque=\"o1\"";
  // The port must not reach the uri, but the query string must, because it is part of what is
  // hashed.
  HTTPrequestType request = Mufasa("https://host:8443/dav/addressbook/?x=1");
  const std::string cnonce = "0a4f113b";
  // The inner hash enters as its hex text, not as raw bytes, and the nonce and client nonce are
  // joined to it with colons.
  const std::string a1 = Md5HexForTest("Mufasa:dav@halvorn:Circle Of Life") + ":3f2a9d:" + cnonce;
  const std::string ha2 = Md5HexForTest("REPORT:/dav/addressbook/?x=1");
  // A1 is hashed once more here. The order is HA1, nonce, count, client nonce, qop, HA2; the count
  // has to be the same eight digits that the answer shows as nc.
  const std::string response = Md5HexForTest(Md5HexForTest(a1) + ":3f2a9d:00000001:" + cnonce + ":auth:" + ha2);
  EXPECT_EQ(DigestAuthorizationWithClientNonce(line, "REPORT", request, cnonce),
            "username=\"Mufasa\", realm=\"dav@halvorn\", nonce=\"3f2a9d\", nc=00000001, cnonce=\"" + cnonce +
                "\", qop=auth, response=\"" + response +
                "\", uri=\"/dav/addressbook/?x=1\", algorithm=MD5-sess, opaque=\"o1\"");
  // Not the other reading of A1, MD5(user:realm:password:nonce:cnonce).
  const std::string other = Md5HexForTest(Md5HexForTest("Mufasa:dav@halvorn:Circle Of Life:3f2a9d:" + cnonce) +
                                          ":3f2a9d:00000001:" + cnonce + ":auth:" + ha2);
  // The two readings differ in what the first MD5 covers. In the one used, user, realm and
  // password are hashed alone before the nonces are added.
  EXPECT_EQ(DigestAuthorizationWithClientNonce(line, "REPORT", request, cnonce).find(other), std::string::npos);
}

TEST(DigestAuthorization, AnswersAreAcceptedByAnIndependentVerifier) {
  struct Case {
    const char* algorithm;
    // MD5-sess is paired with qop only: its A1 needs the client nonce, and an answer without qop
    // sends none.
    bool qop;
  } cases[] = {{"", true}, {"MD5", true}, {"MD5-sess", true}, {"", false}, {"MD5", false}};
  for (const auto& c : cases) {
    // The server side and the challenge line below are built from the same values, so a refusal
    // points to the answer and not to a mismatch in the set-up.
    testing::DigestServerSide server{"halvorn test",      "a1b2c3d4e5", "xyz",           c.algorithm,
                                     c.qop ? "auth" : "", "Mufasa",     "Circle Of Life"};
    std::string line = "WWW-Authenticate: Digest realm=\"" + server.Realm + "\", nonce=\"" + server.Nonce +
                       "\", opaque=\"" + server.Opaque + "\"";
    if (c.qop) line += ", qop=\"auth\"";
    // The first character is tested: for an empty string it is the terminating zero, and the
    // parameter is then left out of the challenge altogether.
    if (*c.algorithm) line += std::string(", algorithm=") + c.algorithm;
    const std::string answer = DigestAuthorization(line, "PROPFIND", Mufasa("http://127.0.0.1:8080/dav/"));
    // The request line has to repeat the method and path given to DigestAuthorization, since both
    // go into the hash.
    const std::string request =
        "PROPFIND /dav/ HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nAuthorization: Digest " + answer + "\r\n\r\n";
    EXPECT_EQ(testing::VerifyDigestRequest(request, server), "") << c.algorithm << " qop " << c.qop;
    // One letter changes case, which is enough to alter HA1 and with it the expected response.
    // Without this step a verifier that accepted everything would pass the test.
    server.Password = "Circle of Life";  // the verifier must be able to say no
    EXPECT_NE(testing::VerifyDigestRequest(request, server), "") << c.algorithm << " qop " << c.qop;
  }
}

TEST(DigestAuthorization, ChoosesAuthOverAuthIntAndAnswersNoOtherQop) {
  struct Case {
    std::string qop, chosen;  // chosen empty: no answer; sent in lower case
  } cases[] = {
      {"auth", "auth"},           {"AUTH", "auth"},         {"auth,auth-int", "auth"}, {"auth-int,auth", "auth"},
      {"auth-int, Auth", "auth"}, {"auth-int", "auth-int"}, {"Auth-Int", "auth-int"},  {"token", ""},
      {"authx, auth-intx", ""},
  };
  // The last row holds names that merely begin with auth and auth-int, so a match on part of a
  // name would wrongly produce an answer.
  for (const auto& c : cases) {
    const std::string answer = DigestAuthorization(
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"" + c.qop + "\"", "GET", Mufasa());
    // Both sides are reduced to yes or no: an answer must exist exactly when the row names a
    // chosen qop.
    EXPECT_EQ(!answer.empty(), !c.chosen.empty()) << c.qop;
    if (!c.chosen.empty()) {
      // The comma and blank after the value matter: without them a search for auth would also
      // succeed on auth-int.
      EXPECT_NE(answer.find(", qop=" + c.chosen + ", "), std::string::npos) << c.qop << ": " << answer;
    }
  }
}

TEST(DigestAuthorization, IsEmptyWithoutDigestInTheLine) {
  EXPECT_EQ(DigestAuthorization("WWW-Authenticate: Basic realm=\"r\"", "GET", Mufasa()), "");
  EXPECT_EQ(DigestAuthorization("", "GET", Mufasa()), "");
  // The scheme is recognised in any case. The test asks just for some answer, because the client
  // nonce makes the exact text differ from call to call.
  EXPECT_NE(DigestAuthorization("WWW-Authenticate: DIGEST realm=\"r\"", "GET", Mufasa()), "");
}

TEST(DigestAuthorization, TakesTheUriFromTheUrl) {
  struct Case {
    std::string url, uri;
  } cases[] = {
      {"http://host:8080/a/b?x=1&y=2#f", "/a/b?x=1&y=2"},
      {"https://host/dav/", "/dav/"},
      {"http://host", "/"},
      {"http://host:8080", "/"},
      {"http://user@host/p", "/p"},
      {"http://host/a//b", "/a//b"},
      {"host/path", "/path"},  // no "//": read as an http URL
      {"http://host/*", "*"},  // as the request line writes it
      {"http://host?q=1", "/?q=1"},
  };
  for (const auto& c : cases) {
    // The challenge comes without the header name here, so the builder must also work from the
    // scheme and parameters alone.
    const std::string answer = DigestAuthorization("Digest realm=\"r\", nonce=\"n\"", "GET", Mufasa(c.url));
    // The closing quote is part of the search text, so a row expecting "/" cannot be satisfied by
    // a longer path such as "/p".
    EXPECT_NE(answer.find(", uri=\"" + c.uri + "\""), std::string::npos) << c.url << ": " << answer;
  }
}

TEST(DigestAuthorization, EscapesQuotesAndBackslashesInQuotedValues) {
  HTTPrequestType request = Mufasa();
  request.Username = "a\"b\\";
  const std::string answer =
      DigestAuthorizationWithClientNonce("Digest realm=\"x\\\"y\", nonce=\"n\"", "GET", request, "0a4f113b");
  // The realm makes a round trip: x\"y in the challenge is read as x"y and escaped again in the
  // answer. Just the front of the answer is compared, up to the nonce, so the response hash is not
  // covered here.
  EXPECT_TRUE(answer.starts_with("username=\"a\\\"b\\\\\", realm=\"x\\\"y\", nonce=\"n\", ")) << answer;
}

}  // namespace
}  // namespace halvorn
