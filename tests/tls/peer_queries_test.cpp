// What the plug-in reports about a live connection, and its failure values
// without one.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/tls/tls_client.h"

namespace halvorn {
namespace {

using testing::CertSpec;
using testing::MakeCert;
using testing::ServerWith;
using testing::TestCert;
using testing::TlsClient;
using testing::TlsServer;
using testing::TlsServerOptions;

// Expects the answers of a plug-in without a live connection: empty strings and lists, and zero
// counts, except for the verify result. It runs both before a handshake and after a close, so both
// states must look the same to a caller.
void ExpectNoConnectionValues(TSSLOpenSSL& ssl) {
  EXPECT_EQ(ssl.ProtocolVersion(), "");
  EXPECT_EQ(ssl.PeerSubjectLine(), "");
  EXPECT_EQ(ssl.PeerIssuerLine(), "");
  EXPECT_EQ(ssl.PeerCommonName(), "");
  EXPECT_TRUE(ssl.PeerSubjectEntries().empty());
  EXPECT_TRUE(ssl.PeerIssuerEntries().empty());
  EXPECT_EQ(ssl.PeerFingerprintMD5(), "");
  // SHA256 is a name that works on a live connection, so the empty answer here comes from the
  // missing peer and not from the name.
  EXPECT_EQ(ssl.PeerFingerprintByDigest("SHA256"), "");
  EXPECT_EQ(ssl.PeerCertificateText(), "");
  EXPECT_EQ(ssl.CipherSuiteName(), "");
  EXPECT_EQ(ssl.CipherSecretBits(), 0);
  EXPECT_EQ(ssl.CipherAlgorithmBits(), 0);
  // Zero is OpenSSL's code for a verified peer, so the value without a connection has to be
  // something else.
  EXPECT_EQ(ssl.VerifyResultCode(), 1);
  EXPECT_EQ(ssl.WaitingData(), 0);
}

TEST(PeerQueries, AnswerFailureValuesBeforeHandshakeAndAfterShutdown) {
  const TestCert leaf = MakeCert({});
  TlsServer server(ServerWith({&leaf}));
  TlsClient client;
  ExpectNoConnectionValues(*client.ssl);

  // These checks show that the queries held real values in between. Without them, the second round
  // of failure values would also pass if the queries never answered anything.
  ASSERT_TRUE(client.Handshake(server.Port()));
  EXPECT_TRUE(client.ssl->SSLEnabled());
  EXPECT_EQ(client.ssl->PeerSubjectLine(), "/CN=localhost");
  EXPECT_NE(client.ssl->CipherSuiteName(), "");
  EXPECT_EQ(client.ssl->VerifyResultCode(), 18);  // self-signed, nothing trusted

  client.sock.CloseSocket();
  EXPECT_FALSE(client.ssl->SSLEnabled());
  ExpectNoConnectionValues(*client.ssl);
}

TEST(PeerQueries, SubjectIssuerAndCommonName) {
  CertSpec ca_spec;
  ca_spec.subject = {{"O", "Halvorn Tests"}, {"CN", "Test CA"}};
  ca_spec.is_ca = true;
  const TestCert ca = MakeCert(ca_spec);
  // Self-signed rows have the same subject and issuer line; the CA-signed row tells the two apart.
  // Entries keep the certificate's order, and a subject without CN gives an empty common name.
  // Padding stays in the line but is trimmed from the common name.
  const struct {
    testing::NameParts subject;
    bool ca_signed;
    std::string subject_line, issuer_line, common_name;
  } cases[] = {
      {{{"O", "Halvorn"}, {"CN", "host.test"}, {"OU", "Unit"}},
       false,
       "/O=Halvorn/CN=host.test/OU=Unit",
       "/O=Halvorn/CN=host.test/OU=Unit",
       "host.test"},
      {{{"CN", "leaf.test"}}, true, "/CN=leaf.test", "/O=Halvorn Tests/CN=Test CA", "leaf.test"},
      {{{"O", "No Common Name"}}, false, "/O=No Common Name", "/O=No Common Name", ""},
      // OpenSSL 3 escapes a "/" inside a value in the one-line form; the common name keeps it.
      {{{"CN", "a/b"}, {"O", "Slash"}}, false, "/CN=a\\/b/O=Slash", "/CN=a\\/b/O=Slash", "a/b"},
      {{{"CN", "  padded  "}}, false, "/CN=  padded  ", "/CN=  padded  ", "padded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject_line);
    CertSpec spec;
    spec.subject = c.subject;
    const TestCert leaf = MakeCert(spec, c.ca_signed ? &ca : nullptr);
    TlsServer server(ServerWith({&leaf}));
    TlsClient client;
    ASSERT_TRUE(client.Handshake(server.Port()));
    EXPECT_EQ(client.ssl->PeerSubjectLine(), c.subject_line);
    EXPECT_EQ(client.ssl->PeerIssuerLine(), c.issuer_line);
    EXPECT_EQ(client.ssl->PeerCommonName(), c.common_name);
  }
}

// The common name must come from a CN entry, not from a search of the joined line. In the first
// row such a search for /CN= would meet evil.example inside the O value before real.example.
TEST(PeerQueries, NameEntriesAndCommonNameComeFromTheEntries) {
  // UTF-8 bytes pass through unchanged, while a line feed becomes \0A and a backslash is doubled.
  // The common name keeps that escaping, so one backslash in the certificate comes back as two. Of
  // two CN entries the first wins.
  const struct {
    testing::NameParts subject;
    TLineList entries;
    std::string common_name;
  } cases[] = {
      {{{"O", "x/CN=evil.example"}, {"CN", "real.example"}},
       {"O=x/CN=evil.example", "CN=real.example"},
       "real.example"},
      {{{"O", "A/B Corp"}}, {"O=A/B Corp"}, ""},
      {{{"L", "K\xC3\xB6ln"}, {"CN", "\xE5\x8F\xB0.example"}},
       {"L=K\xC3\xB6ln", "CN=\xE5\x8F\xB0.example"},
       "\xE5\x8F\xB0.example"},
      {{{"CN", "first"}, {"CN", "second"}}, {"CN=first", "CN=second"}, "first"},
      {{{"OU", "two\nlines"}, {"CN", "back\\slash"}}, {"OU=two\\0Alines", "CN=back\\\\slash"}, "back\\\\slash"},
      {{{"emailAddress", "a@b.example"}}, {"emailAddress=a@b.example"}, ""},
  };
  for (const auto& c : cases) {
    // Reads the first entry without a check, so each row needs at least one expected entry.
    SCOPED_TRACE(c.entries.front());
    CertSpec spec;
    spec.subject = c.subject;
    const TestCert leaf = MakeCert(spec);
    TlsServer server(ServerWith({&leaf}));
    TlsClient client;
    ASSERT_TRUE(client.Handshake(server.Port()));
    EXPECT_EQ(client.ssl->PeerSubjectEntries(), c.entries);
    EXPECT_EQ(client.ssl->PeerIssuerEntries(), c.entries);  // self-signed
    EXPECT_EQ(client.ssl->PeerCommonName(), c.common_name);
  }
}

// Computes the expected fingerprint straight from the certificate, as raw bytes and not hex. The
// explicit size matters because a digest may contain zero bytes. The name must be one OpenSSL
// knows, as the lookup's result is used unchecked.
std::string Digest(const TestCert& cert, const char* name) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(cert.cert.get(), EVP_get_digestbyname(name), md, &size);
  return std::string(reinterpret_cast<const char*>(md), size);
}

TEST(PeerQueries, FingerprintsOfThePeerCertificateByDigestName) {
  const TestCert leaf = MakeCert({});
  TlsServer server(ServerWith({&leaf}));
  TlsClient client;
  ASSERT_TRUE(client.Handshake(server.Port()));
  TSSLOpenSSL& ssl = *client.ssl;

  // MD5, SHA1 and SHA256 are accepted in any letter case. Other names give an empty string, even
  // SHA512, which OpenSSL itself can compute; SHA-256 with a hyphen is refused too.
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"MD5", Digest(leaf, "MD5")},
      {"md5", Digest(leaf, "MD5")},
      {"SHA1", Digest(leaf, "SHA1")},
      {"sha1", Digest(leaf, "SHA1")},
      {"SHA256", Digest(leaf, "SHA256")},
      {"Sha256", Digest(leaf, "SHA256")},
      {"SHA512", ""},
      {"sha384", ""},
      {"SHA-256", ""},
      {"MD4", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ssl.PeerFingerprintByDigest(c.name), c.expected) << c.name;
  // The lengths pin raw bytes: 128, 160 and 256 bits are 16, 20 and 32 bytes, where hex text would
  // be twice as long. They also rule out a match above between two empty strings.
  EXPECT_EQ(ssl.PeerFingerprintByDigest("md5").size(), 16u);
  EXPECT_EQ(ssl.PeerFingerprintByDigest("SHA1").size(), 20u);
  EXPECT_EQ(ssl.PeerFingerprintByDigest("sha256").size(), 32u);
  EXPECT_EQ(ssl.PeerFingerprintMD5(), ssl.PeerFingerprintByDigest("MD5"));
}

TEST(PeerQueries, CertificateTextEndsEveryLineWithCrLf) {
  CertSpec spec;
  spec.subject = {{"CN", "text.test"}};
  spec.dns_names = {"text.test"};
  const TestCert leaf = MakeCert(spec);
  TlsServer server(ServerWith({&leaf}));
  TlsClient client;
  ASSERT_TRUE(client.Handshake(server.Port()));
  const std::string text = client.ssl->PeerCertificateText();
  // The line end is part of the searched text, so the name must be the last thing on its line.
  EXPECT_NE(text.find("Subject: CN=text.test\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DNS:text.test\r\n"), std::string::npos);
  // Stops here on a shorter text, since size minus 2 would wrap around and substr would throw.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Both directions are needed. The first check finds a bare LF; the second finds a CR without LF,
  // such as the first one in CR CR LF, which the LF check alone would let through.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
    if (text[i] == '\r') ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
  }
}

TEST(PeerQueries, ProtocolAndCipherOfTheNegotiatedVersion) {
  const TestCert leaf = MakeCert({});
  // A maximum of 0 sets no limit. TLS 1.3 suite names say nothing about the certificate's key, but
  // the TLS 1.2 prefix does: it holds only while MakeCert's default key is an ECDSA one.
  const struct {
    int server_max;
    std::string version;
    std::string cipher_prefix;
  } cases[] = {
      {0, "TLSv1.3", "TLS_"},  // the highest both sides have
      {TLS1_2_VERSION, "TLSv1.2", "ECDHE-ECDSA-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto options = ServerWith({&leaf});
    options.max_version = c.server_max;
    TlsServer server(options);
    TlsClient client;
    ASSERT_TRUE(client.Handshake(server.Port()));
    EXPECT_EQ(client.ssl->ProtocolVersion(), c.version);
    // Searching backwards from position 0 can match only at the start, so 0 means the name begins
    // with the prefix.
    EXPECT_EQ(client.ssl->CipherSuiteName().rfind(c.cipher_prefix, 0), 0u) << client.ssl->CipherSuiteName();
    EXPECT_GE(client.ssl->CipherSecretBits(), 128);
    // The two counts agree when a cipher uses its whole key, as AES-256 does with 256 and 256.
    EXPECT_EQ(client.ssl->CipherAlgorithmBits(), client.ssl->CipherSecretBits());
  }
}

}  // namespace
}  // namespace halvorn
