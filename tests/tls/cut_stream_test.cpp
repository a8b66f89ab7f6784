// How an https answer ends when the server closes TCP without a TLS close:
// between records that ends a body read until the close; inside a record, or
// before a framed body is complete, it is a failure.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::ExclusiveFile;
using testing::MakeCert;
using testing::TestCert;
using testing::TlsServer;
using testing::TlsServerOptions;

TEST(CutTlsStream, EndOfStreamWithoutCloseNotify) {
  ExclusiveFile bundle(CABundlePath());  // no bundle: the exchange must not depend on one
  const TestCert leaf = MakeCert({});
  const struct {
    const char* name;
    TlsServerOptions::Mode mode;
    std::string response;
    bool ok;
    std::string body;
  } cases[] = {
      {"until close, between records", TlsServerOptions::kServeNoCloseNotify, "HTTP/1.0 200 OK\r\n\r\npart", true,
       "part"},
      {"until close, inside a record", TlsServerOptions::kCutMidRecord, "HTTP/1.0 200 OK\r\n\r\npart", false, "part"},
      {"length, whole", TlsServerOptions::kServeNoCloseNotify, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\npart", true,
       "part"},
      {"length, cut between records", TlsServerOptions::kServeNoCloseNotify,
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\npart", false, ""},
      {"length, cut inside a record", TlsServerOptions::kCutMidRecord,
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\npart", false, ""},
      {"with a TLS close", TlsServerOptions::kServe, "HTTP/1.0 200 OK\r\n\r\npart", true, "part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServerOptions options;
    options.chain = {&leaf};
    options.mode = c.mode;
    options.response = c.response;
    TlsServer server(options);
    THTTPSend http;
    http.Timeout = 2000;
    EXPECT_EQ(http.PerformRequest("GET", server.Url()), c.ok);
    EXPECT_EQ(http.ResultCode, 200);
    EXPECT_EQ(http.Document.Data, c.body);
    server.Wait();
  }
}

}  // namespace
}  // namespace halvorn
