// Handshake set-up, its failures, verification results, and reading and
// writing on the established connection.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/tls/tls_client.h"
#include "tls/verify_text.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using testing::CertSpec;
using testing::MakeCert;
using testing::PemBundle;
using testing::ServerWith;
using testing::TempFile;
using testing::TestCert;
using testing::TlsClient;
using testing::TlsServer;
using testing::TlsServerOptions;

// The server takes whatever the client sends before its first answer and
// closes, so a client that gets as far as the ClientHello fails cleanly too.
TEST(Handshake, SetUpFailuresSendNothingAndCloseMidHandshakeFailsCleanly) {
  const TestCert leaf = MakeCert({});
  const TempFile good(leaf.CertPem());
  const TempFile no_certs("this is not PEM\n");
  // The two flags are separate because a refusal before any byte may or may not leave a TLS error.
  // The SSLv2 row sends nothing but sets one; the TLSv1.1 row sends nothing and leaves LastError
  // at 0 with an empty description. The socket reports kErrHandshake in both.
  const struct {
    const char* name;
    TSSLType type;
    std::string ca_file;
    bool sends_hello;
    bool tls_error;
  } cases[] = {
      {"any version", LT_all, "", true, true},
      {"any version with a good bundle", LT_all, good.Path(), true, true},
      {"bundle missing", LT_all, "/nonexistent/ca-bundle.crt", false, true},
      {"bundle without certificates", LT_all, no_certs.Path(), false, true},
      {"SSLv2", LT_SSLv2, "", false, true},
      {"SSLv3", LT_SSLv3, "", false, true},
      {"TLSv1.1", LT_TLSv1_1, "", false, false},
      {"SSH", LT_SSHv2, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(ServerWith({&leaf}, TlsServerOptions::kCloseMidHandshake));
    TlsClient client;
    client.ssl->SSLType = c.type;
    client.ssl->CertCAFile = c.ca_file;
    EXPECT_FALSE(client.Handshake(server.Port()));
    EXPECT_EQ(client.sock.LastError(), kErrHandshake);
    EXPECT_FALSE(client.ssl->SSLEnabled());
    EXPECT_EQ(client.ssl->LastError() != 0, c.tls_error) << client.ssl->LastErrorDesc();
    EXPECT_EQ(client.ssl->LastErrorDesc().empty(), !c.tls_error);
    // In the rows that send no hello, this close is what gives the server an end of stream. Seen
    // is read only after Wait, when the server has finished.
    client.sock.CloseSocket();
    server.Wait();
    const std::string sent = server.Seen().request;
    EXPECT_EQ(!sent.empty(), c.sends_hello);
    // If nothing was sent, sent[0] is the string's terminating null, so this fails as a second
    // expectation and does not read out of range.
    if (c.sends_hello) EXPECT_EQ(sent[0], '\x16');  // a handshake record
  }
}

// Unlike the TLSv1.1 row above, a pinned TLS 1.0 leaves a TLS error behind. Whether a hello goes
// out is left open here; only a completed handshake on the server's side is ruled out.
TEST(Handshake, PinnedTlsOneZeroIsRefused) {
  const TestCert leaf = MakeCert({});
  TlsServer server(ServerWith({&leaf}));
  TlsClient client;
  client.ssl->SSLType = LT_TLSv1;
  EXPECT_FALSE(client.Handshake(server.Port()));
  EXPECT_EQ(client.sock.LastError(), kErrHandshake);
  EXPECT_NE(client.ssl->LastError(), 0);
  client.sock.CloseSocket();
  server.Wait();
  EXPECT_FALSE(server.Seen().handshake);
}

// Without VerifyCert a bad result is only reported and the handshake still succeeds; with it, a
// nonzero code fails the handshake. The self-signed certificate gives 18 both ways, so the code
// stays readable after the failure.
TEST(Handshake, VerificationResultComesFromTheBundleAndStopsOnlyWithVerifyCert) {
  CertSpec ca_spec;
  ca_spec.subject = {{"CN", "Test CA"}};
  ca_spec.is_ca = true;
  const TestCert ca = MakeCert(ca_spec);
  // Only the common name changes. The names must differ, because OpenSSL looks for an issuer by
  // name and the other CA must not be found for the leaf, which gives code 20.
  CertSpec other_spec = ca_spec;
  other_spec.subject = {{"CN", "Other CA"}};
  const TestCert other_ca = MakeCert(other_spec);
  const TestCert self_signed = MakeCert({});
  const TestCert leaf = MakeCert({}, &ca);
  CertSpec expired_spec;
  // Both ends lie in the past, so the result is 10, expired, and not 9, not yet valid. The test CA
  // signs it so that its dates are the only fault once the bundle is loaded.
  expired_spec.not_before = -48h;
  expired_spec.not_after = -24h;
  const TestCert expired = MakeCert(expired_spec, &ca);

  // The signing CA comes second, so a loader that stopped after the first certificate would give
  // 20 in place of 0.
  const TempFile ca_bundle(PemBundle({&other_ca, &ca}));
  const TempFile other_bundle(PemBundle({&other_ca}));
  const TempFile self_bundle(PemBundle({&self_signed}));

  const std::string ok = "The operation was successful.";
  const std::string self =
      "The passed certificate is self-signed and the same certificate cannot be found in the "
      "list of trusted certificates.";
  const std::string no_issuer = "The issuer certificate could not be found.";
  const struct {
    const char* name;
    const TestCert* served;
    std::string ca_file;
    bool verify_cert;
    bool handshake;
    int code;
    std::string text;
  } cases[] = {
      {"self-signed, no bundle", &self_signed, "", false, true, 18, self},
      {"self-signed in the bundle", &self_signed, self_bundle.Path(), false, true, 0, ok},
      {"CA-signed, no bundle", &leaf, "", false, true, 20, no_issuer},
      {"CA-signed, other CA only", &leaf, other_bundle.Path(), false, true, 20, no_issuer},
      {"CA-signed, CA in the bundle", &leaf, ca_bundle.Path(), false, true, 0, ok},
      {"expired, CA in the bundle", &expired, ca_bundle.Path(), false, true, 10, "The certificate has expired"},
      {"VerifyCert, verified", &leaf, ca_bundle.Path(), true, true, 0, ok},
      {"VerifyCert, not verified", &self_signed, "", true, false, 18, self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is declared before the client, so the client is destroyed first and its
    // connection is gone when the server is torn down. The queries below need the connection open:
    // after CloseSocket the code would be 1.
    TlsServer server(ServerWith({c.served}));
    TlsClient client;
    client.ssl->CertCAFile = c.ca_file;
    client.ssl->VerifyCert = c.verify_cert;
    EXPECT_EQ(client.Handshake(server.Port()), c.handshake);
    EXPECT_EQ(client.ssl->VerifyResultCode(), c.code);
    EXPECT_EQ(VerifyResultText(client.ssl->VerifyResultCode()), c.text);
  }
}

TEST(Handshake, SniIsSentOnlyWhenSet) {
  const TestCert leaf = MakeCert({});
  // The empty name stands for no SNI at all, and the server then records an empty name.
  for (const std::string sni : {"dav.example.test", ""}) {
    TlsServer server(ServerWith({&leaf}));
    TlsClient client;
    client.ssl->SNIHost = sni;
    ASSERT_TRUE(client.Handshake(server.Port()));
    client.sock.CloseSocket();
    server.Wait();
    EXPECT_TRUE(server.Seen().handshake);
    EXPECT_EQ(server.Seen().server_name, sni);
  }
}

// The socket saw part of a record; the rest never comes. The read must end
// on the time-out, while the server still holds the connection open.
TEST(ApplicationData, PeerStallingInsideARecordEndsTheReadInsteadOfHanging) {
  const TestCert leaf = MakeCert({});
  auto options = ServerWith({&leaf}, TlsServerOptions::kStallMidRecord);
  // The hold must outlast the 200 ms read below by a wide margin. If the server closed first, the
  // read would end on the close and not on kErrTimedOut.
  options.hold = 4s;
  TlsServer server(options);
  TlsClient client;
  ASSERT_TRUE(client.Handshake(server.Port()));
  EXPECT_EQ(client.sock.RecvString(200), "");  // the socket's time-out bounds the wait inside the record too
  EXPECT_EQ(client.sock.LastError(), kErrTimedOut);
  EXPECT_NE(client.ssl->LastError(), 0);
  client.sock.CloseSocket();
  server.Wait();
  EXPECT_TRUE(server.Seen().client_closed);
}

// Writing after the peer has gone must be an error value, not SIGPIPE.
TEST(ApplicationData, WritingToAClosedPeerFailsWithoutASignal) {
  const TestCert leaf = MakeCert({});
  TlsServer server(ServerWith({&leaf}));
  TlsClient client;
  ASSERT_TRUE(client.Handshake(server.Port()));
  server.Wait();  // the server has closed its side
  // 16384 bytes is the largest plaintext one TLS record may carry, so 64 rounds offer 1 MiB at
  // most.
  const std::string block(16384, 'x');
  int failed_at = -1;
  // The first sends can succeed, since the kernel accepts bytes before it learns that the peer is
  // gone. The loop therefore goes on until an error shows; failed_at stays -1 if none does. A
  // SIGPIPE would end the process before the expectations run.
  for (int i = 0; i < 64 && failed_at < 0; ++i) {
    client.sock.SendString(block);
    if (client.sock.LastError() != 0) failed_at = i;
  }
  EXPECT_GE(failed_at, 0);
  EXPECT_NE(client.ssl->LastError(), 0);
}

}  // namespace
}  // namespace halvorn
