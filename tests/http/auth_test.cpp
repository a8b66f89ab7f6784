// Challenges read by the grammar, the choice of the strongest one, and Digest
// answers against RFC 7616's examples and an independent server side.
#include "http/auth.h"

#include <gtest/gtest.h>

#include "tests/fixtures/digest_verifier.h"

namespace halvorn {
namespace {

// A challenge written out: scheme, then name=value pairs (token68 as "=value").
std::string Describe(const TChallengeList& list) {
  // Values go out bare, so an expected string shows whether quotes and escapes were taken off. The
  // brackets mark where one challenge ends and the next begins, which commas alone can't show: a
  // qop of `auth, auth-int` keeps its own comma inside the value.
  std::string out;
  for (const auto& c : list) {
    out += "[" + c.Scheme;
    // An empty token prints nothing, so `Negotiate` reads as `[Negotiate]`, while `Bearer abc+/==`
    // gives `[Bearer =abc+/==]`. The equals sign with no name before it tells a token from a
    // parameter.
    if (!c.Token68.empty()) out += " =" + c.Token68;
    for (const auto& p : c.Params) out += " " + p.Name + "=" + p.Value;
    out += "]";
  }
  return out;
}

// Each row is parsed and written back by Describe, so the order of challenges and parameters and
// the letter case of names count too. Malformed input isn't refused but read as far as it goes: an
// unclosed quote runs to the end of the value, and parameters without a scheme land in a challenge
// whose Scheme is empty, hence the blank right after the bracket in `[ realm=r nonce=n]`.
TEST(ReadChallenges, Table) {
  struct Case {
    const char* what;
    std::string value, read;
  } cases[] = {
      // Lines as Apache 2.4 and lighttpd 1.4 send them.
      {"Apache mod_auth_digest",
       R"(Digest realm="halvorn digest", nonce="zArJGbliBgA=9b9e9da8873403de", algorithm=MD5, qop="auth")",
       "[Digest realm=halvorn digest nonce=zArJGbliBgA=9b9e9da8873403de algorithm=MD5 qop=auth]"},
      {"Apache mod_auth_basic", R"(Basic realm="halvorn basic")", "[Basic realm=halvorn basic]"},
      {"lighttpd SHA-256",
       R"(Digest realm="halvorn lighttpd", charset="UTF-8", algorithm=SHA-256, )"
       R"(nonce="6b2219d0:dc40e601a7d0ee1a066ee07f2a353b8dcb04d3417a0fbfa50da414778bdf87ca", qop="auth")",
       "[Digest realm=halvorn lighttpd charset=UTF-8 algorithm=SHA-256 "
       "nonce=6b2219d0:dc40e601a7d0ee1a066ee07f2a353b8dcb04d3417a0fbfa50da414778bdf87ca qop=auth]"},
      {"lighttpd MD5",
       R"(Digest realm="halvorn lighttpd", charset="UTF-8", algorithm=MD5, nonce="6b2219d0:9aa6e5ad65be567a92fb1b7a6d358bdf", qop="auth")",
       "[Digest realm=halvorn lighttpd charset=UTF-8 algorithm=MD5 nonce=6b2219d0:9aa6e5ad65be567a92fb1b7a6d358bdf "
       "qop=auth]"},
      {"RFC 7616 SHA-256 example",
       R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       "[Digest realm=http-auth@example.org qop=auth, auth-int algorithm=SHA-256 "
       "nonce=7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v opaque=FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS]"},
      {"unquoted values stay with their own name", "Digest qop=auth, realm=r1, nonce=\"n\"",
       "[Digest qop=auth realm=r1 nonce=n]"},
      {"backslash escapes removed", R"(Digest realm="say \"hi\" \\ \x")", R"([Digest realm=say "hi" \ x])"},
      {"blanks around = and a tab after the scheme", "Digest\trealm = \"r\" ,nonce= n ,  qop =\t\"auth\"",
       "[Digest realm=r nonce=n qop=auth]"},
      {"a name inside a value is no parameter", R"(Digest domain="/x?realm=/", realm="r")",
       "[Digest domain=/x?realm=/ realm=r]"},
      {"two challenges on one line", R"(Basic realm="b", Digest realm="d", nonce="n")",
       "[Basic realm=b][Digest realm=d nonce=n]"},
      {"token68 and schemes without parameters", "Negotiate, NTLM, Bearer abc+/==, Basic realm=x",
       "[Negotiate][NTLM][Bearer =abc+/==][Basic realm=x]"},
      {"names in any case", "dIgEsT ReAlM=\"r\"", "[dIgEsT ReAlM=r]"},
      {"empty and unclosed values", R"(Digest realm="", opaque=, nonce="open)", "[Digest realm= opaque= nonce=open]"},
      {"parameters without a scheme", "realm=\"r\", nonce=n", "[ realm=r nonce=n]"},
      {"stray bytes skipped", "Digest ;realm=\"r\" @", "[Digest realm=r]"},
      {"empty", "", ""},
      {"blanks and commas only", " , ,\t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(ReadChallenges(c.value)), c.read) << c.what;
}

TEST(ReadChallenges, ParamsAreFoundInAnyCase) {
  const TChallengeList list = ReadChallenges("Digest Realm=\"a\", realm=\"b\"");
  // This has to be an ASSERT, because the lines below index the list and would read past an empty
  // one.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Param("REALM"), "a");  // the first of two
  // Absence is nullopt and not an empty string, since `realm=""` is a parameter that is present.
  EXPECT_EQ(list[0].Param("nonce"), std::nullopt);
}

// lighttpd offering SHA-256 and MD5 sends two lines; SHA-256 is answered.
TEST(ResponseChallenges, LighttpdsTwoLinesGiveTheSha256Answer) {
  // The MD5 line stands first on purpose: an index of 1 can then come from strength and not from
  // the order of the lines.
  const TLineList head = {
      "HTTP/1.0 401 Unauthorized",
      R"(WWW-Authenticate: Digest realm="halvorn lighttpd", charset="UTF-8", algorithm=MD5, nonce="6b2219d0:9aa6e5ad65be567a92fb1b7a6d358bdf", qop="auth")",
      R"(WWW-Authenticate: Digest realm="halvorn lighttpd", charset="UTF-8", algorithm=SHA-256, nonce="6b2219d0:dc40e601a7d0ee1a066ee07f2a353b8dcb04d3417a0fbfa50da414778bdf87ca", qop="auth")",
      "Content-Type: text/html", ""};
  const TChallengeList challenges = ResponseChallenges(head);
  ASSERT_EQ(challenges.size(), 2u);
  EXPECT_EQ(StrongestChallenge(challenges), 1);
  // The request's fields are method, target, body, user name and password, in that order. The
  // client nonce is passed in and not drawn inside, which keeps answers repeatable.
  const std::string answer =
      AnswerChallenges(challenges, {"GET", "/sha256/secret.txt", "", "lighter", "light pass"}, "c0ffee");
  EXPECT_NE(answer.find(", algorithm=SHA-256"), std::string::npos) << answer;
  // This is what the server knows: realm, nonce, opaque, algorithm, qop, user name and password.
  // Opaque is empty because neither challenge carries one. The nonce is that of the SHA-256 line,
  // so an answer built from the MD5 line would not match.
  testing::DigestServerSide side{"halvorn lighttpd",
                                 "6b2219d0:dc40e601a7d0ee1a066ee07f2a353b8dcb04d3417a0fbfa50da414778bdf87ca",
                                 "",
                                 "SHA-256",
                                 "auth",
                                 "lighter",
                                 "light pass"};
  // The verifier takes the text of a whole request and returns an empty string when it accepts the
  // answer, otherwise something else. Method and target in the request line must be those given to
  // AnswerChallenges, as both are hashed into the response.
  EXPECT_EQ(
      testing::VerifyDigestRequest("GET /sha256/secret.txt HTTP/1.0\r\nAuthorization: " + answer + "\r\n\r\n", side),
      "");
}

// The header name has to match as a whole, in any case and with blanks around it allowed, so
// neither the `X-` prefix nor the `-Info` suffix gets through. A line may bring several
// challenges, and they join the list in the order of the lines.
TEST(ResponseChallenges, GathersEveryWwwAuthenticateLine) {
  const TLineList head = {"HTTP/1.0 401 Unauthorized",
                          "www-authenticate: Negotiate",
                          "X-WWW-Authenticate: Digest realm=\"no\"",
                          "WWW-Authenticate-Info: Digest realm=\"no\"",
                          " WWW-Authenticate :Basic realm=\"b\", Digest realm=\"d\"",
                          ""};
  EXPECT_EQ(Describe(ResponseChallenges(head)), "[Negotiate][Basic realm=b][Digest realm=d]");
}

// The result is a position in the parsed list, or -1 when nothing in it can be answered.
// SHA-512-256 beats SHA-256, which beats MD5, and a `-sess` ending changes nothing in rank. Basic
// is taken when no Digest challenge is usable: `Digest algorithm=SHA-1, Basic realm=x` gives 1,
// although a Digest with a known algorithm would have won.
TEST(StrongestChallenge, PrefersTheStrongestDigestThenBasic) {
  struct Case {
    std::string value;
    int index;
  } cases[] = {
      {"Digest algorithm=MD5, Digest algorithm=SHA-256", 1},
      {"Digest algorithm=SHA-256, Digest algorithm=MD5", 0},
      {"Digest algorithm=SHA-256, Digest algorithm=SHA-512-256-sess", 1},
      {"Digest algorithm=SHA-256-sess, Digest algorithm=SHA-256", 0},  // the first of equals
      {"Basic realm=x, Digest realm=y", 1},
      {"Digest nonce=n", 0},  // no algorithm: MD5
      {"Digest algorithm=md5-SESS", 0},
      {"Negotiate, Basic realm=x", 1},
      {"Digest algorithm=SHA-1, Basic realm=x", 1},    // an algorithm we do not speak
      {"Digest qop=\"auth-conf\", Basic realm=x", 1},  // no qop we speak
      {"Digest qop=\"auth-int\"", 0},
      {"Negotiate, NTLM", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrongestChallenge(ReadChallenges(c.value)), c.index) << c.value;
  // With true as the second argument Basic is out of the choice, so a list holding nothing else
  // gives -1.
  EXPECT_EQ(StrongestChallenge(ReadChallenges("Basic realm=x"), true), -1);
}

// The text `SHA-256` must occur once here, because a test below makes the MD5 variant by replacing
// its first occurrence. The qop value offers two choices in one quoted string, and the expected
// answer picks auth.
const std::string kRfcSha256 =
    R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, )"
    R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
// The response hash covers the client nonce, so it can be compared with the printed example only
// when this exact value is used.
const std::string kRfcCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

// RFC 7616, section 3.9.1: the same request answered with SHA-256 and MD5.
TEST(DigestCredentials, ReproducesRfc7616sExample) {
  const TAuthRequest request{"GET", "/dir/index.html", "", "Mufasa", "Circle of Life"};
  const TChallengeList sha256 = ReadChallenges(kRfcSha256);
  // The comparison is byte for byte and so also pins the order of the fields and which of them are
  // quoted: nc, qop and algorithm go out bare, the others in quotes.
  EXPECT_EQ(AnswerChallenges(sha256, request, kRfcCnonce),
            "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
            "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, cnonce=\"" +
                kRfcCnonce +
                "\", qop=auth, response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", "
                "uri=\"/dir/index.html\", algorithm=SHA-256, opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  // With an MD5 challenge beside it, SHA-256 is answered, and labelled so.
  std::string md5 = kRfcSha256;
  // Seven is the length of `SHA-256`. Realm, nonce and opaque stay the same, so the two challenges
  // differ in nothing but the algorithm.
  md5.replace(md5.find("SHA-256"), 7, "MD5");
  // Joined by a comma the two read as one header value, with MD5 at index 0, so taking the first
  // challenge would fail the next check.
  const TChallengeList both = ReadChallenges(md5 + ", " + kRfcSha256);
  EXPECT_EQ(AnswerChallenges(both, request, kRfcCnonce), AnswerChallenges(sha256, request, kRfcCnonce));
  // Calling DigestCredentials directly skips the choice and answers the MD5 challenge. The comma
  // at the end of the searched text makes sure the label is MD5 in full and not the start of
  // `MD5-sess`.
  EXPECT_NE(DigestCredentials(both[0], request, kRfcCnonce)
                .find("response=\"8ca523f5e9506fed4657c9700eebdbec\", uri=\"/dir/index.html\", algorithm=MD5,"),
            std::string::npos);
}

// RFC 7616, section 3.9.2's request: SHA-512-256 with the user name hashed.
// The hashes printed there cannot be reproduced; these were computed apart
// with Python's hashlib.
TEST(DigestCredentials, ReproducesRfc7616sUserhashExample) {
  // Of the two extra parameters userhash is repeated in the answer, while charset is not.
  const std::string challenge =
      R"(Digest realm="api@example.org", qop="auth", algorithm=SHA-512-256, )"
      R"(nonce="5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK", opaque="HRPCssKJSGjCrkzDg8OhwpzCiGPChXYjwrI2QmXDnsOS", )"
      R"(charset=UTF-8, userhash=true)";
  // The name is given as UTF-8 bytes, and these bytes are what gets hashed. The hex escapes end
  // where they should because the letters after them, s and n, are no hex digits; a letter from a
  // to f there would be drawn into the escape.
  const TAuthRequest request{"GET", "/doe.json", "", "J\xc3\xa4s\xc3\xb8n Doe", "Secret, or not?"};
  // The username field carries the hash of name and realm as 64 hex digits, in place of the name
  // itself.
  EXPECT_EQ(AnswerChallenges(ReadChallenges(challenge), request, "NTg6RKcb9boFIAS3KrFK9BGeh+iDa/sm6jUMp2wds69v"),
            "Digest username=\"793263caabb707a56211940d90411ea4a575adeccb7e360aeb624ed06ece9b0b\", "
            "realm=\"api@example.org\", nonce=\"5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK\", nc=00000001, "
            "cnonce=\"NTg6RKcb9boFIAS3KrFK9BGeh+iDa/sm6jUMp2wds69v\", qop=auth, "
            "response=\"3798d4131c277846293534c3edc11bd8a5e4cdcbff78b05db9d95eeb1cec68a5\", uri=\"/doe.json\", "
            "algorithm=SHA-512-256, opaque=\"HRPCssKJSGjCrkzDg8OhwpzCiGPChXYjwrI2QmXDnsOS\", userhash=true");
}

// Without a qop the response is the older form, the hash of H(A1), nonce and H(A2) joined by
// colons. Here A1 is `u:r:p` and A2 is `GET:/`. The client nonce `c` is passed in but must leave
// no trace, and no algorithm is sent because the challenge named none.
TEST(DigestCredentials, WithoutQopSendsNoNcCnonceOrQop) {
  const TAuthRequest request{"GET", "/", "", "u", "p"};
  const std::string answer = DigestCredentials(ReadChallenges("Digest realm=\"r\", nonce=\"n\"")[0], request, "c");
  EXPECT_EQ(answer,
            "username=\"u\", realm=\"r\", nonce=\"n\", response=\"" +
                testing::Md5HexForTest(testing::Md5HexForTest("u:r:p") + ":n:" + testing::Md5HexForTest("GET:/")) +
                "\", uri=\"/\"");
}

TEST(DigestCredentials, QuotedValuesAreEscaped) {
  const TAuthRequest request{"GET", "/", "", "a\"b\\", "p"};
  const std::string answer =
      DigestCredentials(ReadChallenges(R"(Digest realm="say \"hi\"", nonce="n", qop=auth)")[0], request, "c");
  // The realm was read as `say "hi"` and is escaped anew on the way out, as is the user name,
  // where both the quote and the backslash gain a backslash. DigestCredentials gives the fields
  // without the word Digest, so the text starts at username.
  EXPECT_TRUE(answer.starts_with(R"(username="a\"b\\", realm="say \"hi\"", nonce="n", )")) << answer;
}

// The realm enters A1 without its escapes: a server holding the realm
// `say "hi"` accepts the answer.
TEST(DigestCredentials, EscapedRealmEntersA1Unescaped) {
  const TAuthRequest request{"GET", "/", "", "u", "p"};
  const std::string answer =
      AnswerChallenges(ReadChallenges(R"(Digest realm="say \"hi\"", nonce="n", qop="auth")"), request, "c");
  // The two empty fields are opaque and algorithm, matching a challenge that has neither.
  const testing::DigestServerSide side{"say \"hi\"", "n", "", "", "auth", "u", "p"};
  EXPECT_EQ(testing::VerifyDigestRequest("GET / HTTP/1.0\r\nAuthorization: " + answer + "\r\n\r\n", side), "");
}

// Each answer checked by the fixture's server side, which holds the password:
// every algorithm, -sess, auth and auth-int, with and without userhash.
TEST(DigestCredentials, AnswersAreAcceptedByAnIndependentVerifier) {
  // The body ends in a line break, which matters below, where its last byte is overwritten by a
  // blank to get a different body of the same length.
  const std::string body = "<?xml version=\"1.0\"?>\n<propfind xmlns=\"DAV:\"><allprop/></propfind>\n";
  // An empty algorithm or qop stands for a challenge that leaves the parameter out. Seven
  // algorithms, three qops and two userhash settings make 42 combinations.
  for (const char* algorithm : {"", "MD5", "MD5-sess", "SHA-256", "SHA-256-sess", "SHA-512-256", "SHA-512-256-sess"}) {
    for (const char* qop : {"", "auth", "auth-int"}) {
      for (bool userhash : {false, true}) {
        SCOPED_TRACE(std::string(algorithm) + " qop " + qop + (userhash ? " userhash" : ""));
        testing::DigestServerSide server{"halvorn test", "a1b2c3d4e5",    "xyz", algorithm, qop,
                                         "Mufasa",       "Circle Of Life"};
        server.Userhash = userhash;
        // The challenge is written from the same fields the verifier checks against, so the two
        // can't drift apart when a value is changed.
        std::string line =
            "Digest realm=\"" + server.Realm + "\", nonce=\"" + server.Nonce + "\", opaque=\"" + server.Opaque + "\"";
        // Looking at the first character tells an empty string, which holds just its terminator,
        // from a named qop.
        if (*qop) line += std::string(", qop=\"") + qop + "\"";
        if (*algorithm) line += std::string(", algorithm=") + algorithm;
        if (userhash) line += ", userhash=true";
        const TAuthRequest request{"PROPFIND", "/dav/?a=1", body, server.Username, server.Password};
        // A fresh client nonce makes the response differ from run to run, so there is no fixed
        // text to compare with; the verifier has to work it out from the request.
        const std::string answer = AnswerChallenges(ReadChallenges(line), request, NewClientNonce());
        const std::string sent = "PROPFIND /dav/?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: " + answer +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_EQ(testing::VerifyDigestRequest(sent, server), "");
        testing::DigestServerSide wrong = server;
        // The password differs from the right one in the case of a single letter, `of` for `Of`.
        wrong.Password = "Circle of Life";  // the verifier must be able to say no
        EXPECT_NE(testing::VerifyDigestRequest(sent, wrong), "");
        // Under plain auth the body is not part of the hash, so an altered body would still be
        // accepted; the check makes sense for auth-int alone.
        if (std::string(qop) == "auth-int") {  // and it hashes the body
          std::string altered = sent;
          // The request text ends with the body, so its last byte is the body's. The length stays
          // the same and Content-Length remains true, leaving the hash as the thing that can fail.
          altered.back() = ' ';
          EXPECT_NE(testing::VerifyDigestRequest(altered, server), "");
        }
      }
    }
  }
}

TEST(NewClientNonce, IsSixteenLowercaseHexDigitsAndFreshEachTime) {
  const std::string a = NewClientNonce();
  const std::string b = NewClientNonce();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Sixteen hex digits hold 64 bits, so two random draws being equal is too unlikely to make this
  // check flaky.
  EXPECT_NE(a, b);
}

TEST(BasicCredentials, AreBase64OfUserColonPassword) {
  EXPECT_EQ(BasicCredentials("Aladdin", "open sesame"), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  // The colon is encoded even when both parts are empty: the single byte 0x3A becomes `Og` and two
  // padding signs.
  EXPECT_EQ(BasicCredentials("", ""), "Og==");
  // AnswerChallenges puts the scheme in front, which BasicCredentials leaves out. The client nonce
  // has no part in a Basic answer.
  EXPECT_EQ(AnswerChallenges(ReadChallenges("Basic realm=x"), {"GET", "/", "", "Aladdin", "open sesame"}, "c"),
            "Basic QWgmTVQrizupeAZnTFYvy4DjXS==");
}

}  // namespace
}  // namespace halvorn
