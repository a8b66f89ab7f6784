// https exchanges through the transport: TLS for the scheme, SNI with the
// target host, and the CA bundle beside the running executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "http/httpsend.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::CertSpec;
using testing::ExclusiveFile;
using testing::MakeCert;
using testing::PemBundle;
using testing::ServerWith;
using testing::TestCert;
using testing::TlsServer;
using testing::TlsServerOptions;

// The bundle path is shared by every test process started from this folder.
class HttpsExchange : public ::testing::Test {
 protected:
  ExclusiveFile bundle_{CABundlePath()};
};

TEST_F(HttpsExchange, QueriesWithAndWithoutTheBundleAndSendsSni) {
  CertSpec ca_spec;
  ca_spec.subject = {{"CN", "Test CA"}};
  ca_spec.is_ca = true;
  const TestCert ca = MakeCert(ca_spec);
  CertSpec leaf_spec;
  leaf_spec.dns_names = {"localhost"};
  const TestCert leaf = MakeCert(leaf_spec, &ca);
  const TestCert stranger = MakeCert({});  // chains to nothing in the bundle
  const std::string big(200000, 'b');      // many records, many reads

  const struct {
    const char* name;
    std::optional<std::string> bundle;
    const TestCert* served;
    std::string host;
    std::string body;
  } cases[] = {
      {"no bundle", std::nullopt, &leaf, "localhost", "hello"},
      {"CA in the bundle", PemBundle({&ca}), &leaf, "localhost", "hello"},
      {"bundle that does not verify the server", PemBundle({&ca}), &stranger, "localhost", "hello"},
      {"address as host", std::nullopt, &leaf, "127.0.0.1", "hello"},
      {"large body", PemBundle({&ca}), &leaf, "localhost", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bundle) bundle_.Write(*c.bundle);
    TlsServerOptions options;
    options.chain = {c.served};
    options.response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    TlsServer server(options);
    THTTPSend http;
    http.Timeout = 3000;
    EXPECT_TRUE(http.PerformRequest("get", server.Url(c.host, "/dav/")));
    EXPECT_EQ(http.ResultCode, 200);
    EXPECT_EQ(http.Document.Data, c.body);
    // Without a bundle beside the program the system's own is loaded.
    EXPECT_EQ(http.Sock().SSL().CertCAFile, c.bundle ? CABundlePath() : SystemCABundleFile());
    EXPECT_EQ(http.Sock().SSL().SNIHost, "");
    server.Wait();
    const auto seen = server.Seen();
    EXPECT_TRUE(seen.handshake);
    EXPECT_EQ(seen.server_name, c.host == "127.0.0.1" ? "" : c.host);  // no SNI for an address
    EXPECT_EQ(seen.request.rfind("GET /dav/ HTTP/1.0\r\nHost: " + c.host + ":" + server.Port() + "\r\n", 0), 0u)
        << seen.request;
    bundle_.Remove();
  }
}

TEST_F(HttpsExchange, BundleThatCannotBeLoadedFailsTheExchange) {
  const TestCert leaf = MakeCert({});
  bundle_.Write("no certificates here\n");
  TlsServer server(ServerWith({&leaf}, TlsServerOptions::kCloseMidHandshake));
  THTTPSend http;
  http.Timeout = 3000;
  EXPECT_FALSE(http.PerformRequest("GET", server.Url()));
  EXPECT_EQ(http.ResultCode, 500);
  EXPECT_EQ(http.Sock().LastError(), kErrHandshake);
  EXPECT_EQ(http.ConnectedHost, "");
  http.Sock().CloseSocket();
  server.Wait();
  EXPECT_EQ(server.Seen().request, "");  // not a byte went out
}

TEST_F(HttpsExchange, HttpSchemeSpeaksNoTls) {
  const TestCert leaf = MakeCert({});
  TlsServer server(ServerWith({&leaf}, TlsServerOptions::kCloseMidHandshake));
  THTTPSend http;
  http.Timeout = 1000;
  EXPECT_FALSE(http.PerformRequest("GET", "HtTp://127.0.0.1:" + server.Port() + "/"));
  server.Wait();
  EXPECT_EQ(server.Seen().request.rfind("GET / HTTP/1.0\r\n", 0), 0u);
}

// The fallback honours SSL_CERT_FILE, as OpenSSL's own tools do, and names
// no file that is not there.
TEST(SystemCABundle, FollowsSslCertFileAndNeedsAnExistingFile) {
  const char* saved = std::getenv("SSL_CERT_FILE");
  const std::string restore = saved ? saved : "";
  char dir_template[] = "/tmp/halvorn-bundle-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string file = std::string(dir_template) + "/roots.pem";
  std::ofstream(file) << "roots\n";
  ::setenv("SSL_CERT_FILE", file.c_str(), 1);
  EXPECT_EQ(SystemCABundleFile(), file);
  ::setenv("SSL_CERT_FILE", (file + ".missing").c_str(), 1);
  EXPECT_EQ(SystemCABundleFile(), "");
  if (saved)
    ::setenv("SSL_CERT_FILE", restore.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
  std::remove(file.c_str());
  ::rmdir(dir_template);
}

}  // namespace
}  // namespace halvorn
