// A chunked body over TLS: the plug-in decrypts a record at a time, so a
// read laid out in parts is filled part by part while decrypted bytes are at
// hand. The body keeps exactly the chunks' bytes.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/chunked_bytes.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::ChunkFraming;
using testing::ExclusiveFile;
using testing::MakeCert;
using testing::TestCert;
using testing::TlsServer;
using testing::TlsServerOptions;

TEST(ChunkedOverTls, EveryChunkSizeKeepsTheExactBytes) {
  ExclusiveFile bundle(CABundlePath());  // no bundle: the exchange must not depend on one
  const TestCert leaf = MakeCert({});
  const std::string body = testing::PatternBytes(400000);
  for (const std::size_t size : {std::size_t{1000}, std::size_t{8192}, std::size_t{16384}, std::size_t{50000}}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    std::string answer =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + ChunkFraming(body, {size});
    answer += "0\r\n\r\n";
    TlsServerOptions options;
    options.chain = {&leaf};
    options.response = answer;
    TlsServer server(options);
    THTTPSend http;
    http.Timeout = 5000;
    EXPECT_TRUE(http.PerformRequest("GET", server.Url()));
    EXPECT_TRUE(http.Document.Data == body) << http.Document.Size() << " bytes";
    server.Wait();
  }
}

}  // namespace
}  // namespace halvorn
