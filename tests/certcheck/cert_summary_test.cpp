// The certificate summary: validity in dates and in words, the names it
// covers, the key and the signature, and "Issued To" without a CN; then the
// chain as a server sends it, through a real handshake.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <ctime>

#include "certcheck/cert_session.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using testing::CertSpec;
using testing::MakeCert;
using testing::TestCert;

std::string Der(const TestCert& cert) {
  // Given a null pointer, i2d_X509 allocates the buffer and leaves it to the caller, so the bytes
  // are copied out before OPENSSL_free. The copy takes an explicit length because DER may hold
  // zero bytes.
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert.cert.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

TEST(CertSummary, ValidityInDatesAndWords) {
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* name;
    // Offsets from the present. The extra hour keeps the day count steady while the test runs: 30
    // days and 1 hour must still read as 30.
    std::chrono::seconds notBefore, notAfter;
    // Whole days, cut toward zero: 3 days and 1 hour past the end gives -3, and 1 hour past gives
    // 0, which the words tell as expired today.
    std::int64_t daysLeft;
    std::string words;  // the start of the words
  } cases[] = {
      {"valid", -3600s, 30 * 24h + 3600s, 30, "30 days left"},
      {"one day", -3600s, 24h + 3600s, 1, "1 day left"},
      {"expired", -10 * 24h, -3 * 24h - 3600s, -3, "Expired 3 days ago, on "},
      {"expired today", -10 * 24h, -3600s, 0, "Expired today, on "},
      {"not yet valid", 2 * 24h + 3600s, 30 * 24h, 30, "Not yet valid: it starts on "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertSpec spec;
    spec.not_before = c.notBefore;
    spec.not_after = c.notAfter;
    const TCertSummary s = SummarizeCertificate(Der(MakeCert(spec)), now);
    ASSERT_TRUE(s.Valid);
    EXPECT_EQ(s.DaysLeft, c.daysLeft);
    EXPECT_TRUE(s.ValidityWords.starts_with(c.words)) << s.ValidityWords;
    EXPECT_TRUE(s.NotBefore.ends_with(" UTC")) << s.NotBefore;
    // The time itself changes with each run, so the sample serves for its length alone, 23
    // characters.
    EXPECT_EQ(s.NotAfter.size(), std::string("2026-12-16 14:00:00 UTC").size());
  }
  CertSpec later;
  // Two days and an hour ahead counts as 2 days. The words are searched, not compared whole,
  // because they also hold the start date.
  later.not_before = 2 * 24h + 3600s;
  EXPECT_NE(SummarizeCertificate(Der(MakeCert(later)), now).ValidityWords.find(", in 2 days"), std::string::npos);
}

TEST(CertSummary, NamesKeyAndSignature) {
  CertSpec spec;
  spec.subject = {{"O", "Halvorn Tests"}};  // no CN at all
  spec.dns_names = {"www.example.test", "example.test"};
  spec.ip_names = {"127.0.0.1", "::1"};
  const TCertSummary s = SummarizeCertificate(Der(MakeCert(spec)), std::time(nullptr));
  EXPECT_EQ(s.CommonName, "");
  EXPECT_EQ(s.IssuedTo(), "www.example.test");
  // Each name carries its kind and a colon in front, so the address ::1 reads IP:::1.
  EXPECT_EQ(s.AltNames, (TLineList{"DNS:www.example.test", "DNS:example.test", "IP:127.0.0.1", "IP:::1"}));
  EXPECT_EQ(s.PublicKey, "EC P-256, 256 bits");
  EXPECT_EQ(s.SignatureAlgorithm, "ecdsa-with-SHA256");
  EXPECT_EQ(s.Subject, "O = Halvorn Tests");
  const TLineList lines = s.Lines();
  // Lines are reached by position, so a line put in before these shifts the indexes, here and in
  // the escaping test below.
  EXPECT_EQ(lines[3], "Alternative Names: DNS:www.example.test, DNS:example.test, IP:127.0.0.1, IP:::1");
  EXPECT_EQ(lines[4], "Public Key: EC P-256, 256 bits");

  // Input that does not parse comes back as a summary with Valid false.
  EXPECT_FALSE(SummarizeCertificate("not a certificate", std::time(nullptr)).Valid);
}

// Bytes that are not printable ASCII in an alternative name would end the
// line, start a forged one or drive the terminal: they are written \XX, as
// in names, and a backslash as \\, in the summary and in the printout.
TEST(CertSummary, AlternativeNamesAreEscaped) {
  using Raw = CertSpec::RawAltName;
  // The e-mail value is built with its length, 9 + 1 + 6 = 16 bytes, because a plain literal would
  // stop at the zero byte and lose the part that must show after \00.
  const struct {
    Raw name;
    std::string shown;
  } cases[] = {
      {{Raw::kDns, "a.test\r\nConnection Result: ok"}, "DNS:a.test\\0D\\0AConnection Result: ok"},
      {{Raw::kDns, "\x1b[2J\x1b]0;t\x07.test"}, "DNS:\\1B[2J\\1B]0;t\\07.test"},
      {{Raw::kEmail, std::string("me@x.test\0hidden", 16)}, "email:me@x.test\\00hidden"},
      {{Raw::kUri, "https://x.test/\x7f\x9b"}, "URI:https://x.test/\\7F\\9B"},
      {{Raw::kDns, "back\\slash.test"}, "DNS:back\\\\slash.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    CertSpec spec;
    spec.subject = {{"O", "Hostile Names"}};
    spec.raw_alt_names = {c.name};
    const TCertSummary s = SummarizeCertificate(Der(MakeCert(spec)), std::time(nullptr));
    EXPECT_EQ(s.AltNames, TLineList{c.shown});
    EXPECT_EQ(s.Lines()[3], "Alternative Names: " + c.shown);
    // substr(4) drops the "DNS:" prefix. With no CN the DNS name becomes "Issued To", so it must
    // be escaped there as well.
    if (c.name.kind == Raw::kDns) EXPECT_EQ(s.IssuedTo(), c.shown.substr(4));
    EXPECT_NE(s.Text.find(c.shown), std::string::npos) << s.Text;
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
    // 0x20, as positive ones above 0x7e.
    for (const char byte : s.Text) EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
  }
}

TEST(CertSummary, TheCheckShowsTheChainAsSentAndNamesACnLessServer) {
  CertSpec caSpec;
  caSpec.subject = {{"CN", "Halvorn Test CA"}};
  caSpec.is_ca = true;
  const TestCert ca = MakeCert(caSpec);
  CertSpec leafSpec;
  leafSpec.subject = {{"O", "No Common Name"}};
  leafSpec.dns_names = {"localhost"};
  leafSpec.serial = 2;
  // Passing the CA makes it the issuer, which is why the leaf's Issuer below equals the CA's
  // Subject.
  const TestCert leaf = MakeCert(leafSpec, &ca);
  testing::TlsServer server(testing::ServerWith({&leaf, &ca}));
  TCertCheckSession session;
  session.Sock().SSL().ReadTimeout = 5000;
  const TFailure failure = session.Open({"https", "localhost", server.Port()}, {});
  ASSERT_FALSE(failure.Failed()) << failure.Text;
  const TCertViewerContent& content = session.Content();
  // An assert, because the lines below index both entries; the leaf comes first, in the order the
  // server was given them.
  ASSERT_EQ(content.Chain.size(), 2u);
  EXPECT_EQ(content.Chain[0].Subject, "O = No Common Name");
  EXPECT_EQ(content.Chain[0].Issuer, "CN = Halvorn Test CA");
  EXPECT_EQ(content.Chain[1].Subject, "CN = Halvorn Test CA");
  EXPECT_EQ(content.PeerName, "localhost");  // "Issued To" falls back to the DNS name
  server.Wait();
}

TEST(CertSummary, FailuresInWords) {
  {
    const std::string port = testing::ClosedPort();
    TCertCheckSession session;
    const TFailure failure = session.Open({"https", "127.0.0.1", port}, {});
    EXPECT_EQ(failure.Kind, TFailureKind::ConnectionRefused);
    EXPECT_EQ(failure.Text, "Connection refused by 127.0.0.1:" + port);
  }
  {
    // A plain http server on the port.
    testing::ScriptedServer plain(
        {testing::Script().ReceiveFor(300ms).Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")});
    // Here the TCP connection succeeds and the HTTP reply arrives where a handshake record is due,
    // so the kind is TlsFailed and not ConnectionRefused.
    TCertCheckSession session;
    session.Sock().SSL().ReadTimeout = 5000;
    const TFailure failure = session.Open({"https", "127.0.0.1", plain.Port()}, {});
    EXPECT_EQ(failure.Kind, TFailureKind::TlsFailed);
    EXPECT_EQ(failure.Text, "The server answered in plain HTTP, not TLS");
    plain.Wait();
  }
}

}  // namespace
}  // namespace halvorn
