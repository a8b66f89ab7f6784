// What leaves the machine with credentials: nothing of the request in an
// answer's record, Basic up front only to a server TLS has proved, words when
// the password then travels unprotected, and credentials that would break the
// head refused before any connection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/credential_mask.h"
#include "http/httpsend.h"
#include "query/query.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::CertSpec;
using testing::MakeCert;
using testing::Script;
using testing::ScriptedServer;
using testing::TestCert;

const std::string k401Basic =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
const std::string k200 = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kSecretBase64 = "YWxpY2U6c2VjcmV0";  // alice:secret

HTTPrequestType Alice(const std::string& url) {
  HTTPrequestType request;
  request.URL = url;
  request.Username = "alice";
  request.Password = "secret";
  request.AuthEnabled = true;
  return request;
}

bool HasCredentials(const std::string& request) {
  return request.find("\r\nAuthorization: ") < request.find("\r\n\r\n");
}

// A loopback port nothing listens on.
std::string ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return std::to_string(ntohs(address.sin_port));
}

// An exchange that fails before any answer keeps its request out of the
// response record, wherever it failed.
TEST(Secrets, FailedExchangeHasAnEmptyResponseHead) {
  ScriptedServer silent({Script().Pause(std::chrono::milliseconds(1500)).Close()});
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"refused port", "https://127.0.0.1:" + ClosedPort() + "/x"},
      {"TLS handshake timed out", "https://127.0.0.1:" + silent.Port() + "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQueryOptions options;
    options.Timeout = 300;
    const TQueryResult result = RunQueryDetailed(Alice(c.url), options);
    ASSERT_EQ(result.Exchanges.size(), 1u);
    EXPECT_FALSE(result.Answered);
    EXPECT_TRUE(result.Exchanges[0].ResponseHead.empty());
    EXPECT_EQ(RequestBytes(result.Exchanges[0]).find(kSecretBase64), std::string::npos);
  }
}

// Basic before a challenge only when the chain reaches a trusted CA and the
// certificate names the host; otherwise the challenge comes first, and the
// answer to it is named as unprotected.
TEST(Secrets, BasicUpFrontOnlyToAProvedServer) {
  testing::ExclusiveFile bundle(CABundlePath());
  CertSpec caSpec;
  caSpec.subject = {{"CN", "Test CA"}};
  caSpec.is_ca = true;
  const TestCert ca = MakeCert(caSpec);
  CertSpec ipSpec;
  ipSpec.ip_names = {"127.0.0.1"};
  const TestCert forAddress = MakeCert(ipSpec, &ca);
  CertSpec otherSpec;
  otherSpec.dns_names = {"elsewhere.example"};
  const TestCert forOtherName = MakeCert(otherSpec, &ca);
  CertSpec selfSpec;
  selfSpec.ip_names = {"127.0.0.1"};
  const TestCert selfSigned = MakeCert(selfSpec);
  bundle.Write(testing::PemBundle({&ca}));

  const struct {
    const char* name;
    const TestCert* served;
    bool upFront;         // the first request carries Basic
    const char* warning;  // words after the answer to the challenge; "" none
  } cases[] = {
      {"trusted CA, address in the certificate", &forAddress, true, ""},
      {"trusted CA, another name", &forOtherName, false, "did not verify: IP address mismatch"},
      {"self-signed", &selfSigned, false, "did not verify: The passed certificate is self-signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TlsServerOptions options;
    options.chain = {c.served};
    options.response = c.upFront ? k200 : k401Basic;
    options.connections = c.upFront ? 1 : 2;
    testing::TlsServer server(options);
    const TQueryResult result = RunQueryDetailed(Alice(server.Url("127.0.0.1", "/")));
    server.Wait();
    ASSERT_TRUE(result.Answered) << result.Failure.Text;
    ASSERT_EQ(result.Exchanges.size(), c.upFront ? 1u : 2u);
    EXPECT_EQ(HasCredentials(server.Seen(0).request), c.upFront);
    EXPECT_EQ(result.Exchanges[0].ServerVerified, c.upFront);
    if (!c.upFront) EXPECT_NE(server.Seen(1).request.find("Authorization: Basic " + kSecretBase64), std::string::npos);
    if (*c.warning == '\0') {
      EXPECT_EQ(result.CredentialWarning, "");
    } else {
      EXPECT_NE(result.CredentialWarning.find(c.warning), std::string::npos) << result.CredentialWarning;
    }
  }
}

TEST(Secrets, BasicOverHttpIsNamedAsClearText) {
  ScriptedServer server({Script().Receive().Send(k401Basic).Close(), Script().Receive().Send(k200).Close()});
  const TQueryResult result = RunQueryDetailed(Alice(server.Url("/")));
  server.Wait();
  EXPECT_FALSE(HasCredentials(server.Received(0)));
  EXPECT_TRUE(HasCredentials(server.Received(1)));
  EXPECT_EQ(result.CredentialWarning,
            "The password went to 127.0.0.1:" + server.Port() + " in clear text (Basic over http)");
}

TEST(Secrets, ControlBytesInCredentialsAreRefusedBeforeAnyConnection) {
  ScriptedServer server({Script().Receive().Send(k401Basic).Close()});
  const struct {
    const char* name;
    std::string user, password;
  } cases[] = {
      {"CR LF in the user name", "alice\r\nX-Injected: yes", "pw"},
      {"LF in the password", "alice", "pw\nX: y"},
      {"NUL in the password", "alice", std::string("p\0w", 3)},
      {"DEL in the user name",
       "al\x7f"
       "ice",
       "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPrequestType request = Alice(server.Url("/"));
    request.Username = c.user;
    request.Password = c.password;
    const TQueryResult result = RunQueryDetailed(request);
    EXPECT_EQ(result.Failure, TFailureKind::BadCredentials);
    EXPECT_NE(result.Failure.Text.find("control character"), std::string::npos);
    EXPECT_TRUE(result.Exchanges.empty());
  }
  server.Knock();
  server.Wait();
  EXPECT_EQ(server.Received(0), "");
}

TEST(Secrets, OneMaskForEveryCredentialLine) {
  const struct {
    std::string given, shown;
  } cases[] = {
      {"GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6c2VjcmV0\r\n\r\nAuthorization: body",
       "GET / HTTP/1.1\r\nAuthorization: Basic ****\r\n\r\nAuthorization: body"},
      {"GET / HTTP/1.1\r\nproxy-authorization: Digest username=\"a\", response=\"f00\"\r\nX: 1\r\n\r\n",
       "GET / HTTP/1.1\r\nproxy-authorization: Digest ****\r\nX: 1\r\n\r\n"},
      {"GET / HTTP/1.1\nAUTHORIZATION: averylongtokenwithoutscheme\n\n", "GET / HTTP/1.1\nAUTHORIZATION: ****\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskRequestHead(c.given), c.shown);
  EXPECT_EQ(MaskUrlPassword("http://u:p@host/"), "http://u:****@host/");
  EXPECT_EQ(MaskUrlPassword("http://u:a-much-longer-password@host/"), "http://u:****@host/");
  EXPECT_EQ(UrlWithoutPassword("https://u:p@h:8443/a?b=c:d@e"), "https://u@h:8443/a?b=c:d@e");
  EXPECT_EQ(UrlWithoutPassword("https://h/"), "https://h/");
  // A URL read with the default scheme in front of a typed one, and one
  // inside another's query: every password is hidden.
  EXPECT_EQ(MaskUrlPassword("http:// http://u:secret@h/"), "http:// http://u:****@h/");
  EXPECT_EQ(MaskUrlPassword("http://a:one@h/?next=http://b:two@i/"), "http://a:****@h/?next=http://b:****@i/");
  EXPECT_EQ(UrlWithoutPassword("http:// http://u:secret@h/"), "http:// http://u@h/");
  EXPECT_TRUE(IsCredentialHeaderLine("proxy-AUTHORIZATION: x"));
  EXPECT_FALSE(IsCredentialHeaderLine("X-Authorization: x"));
  EXPECT_EQ(WithoutCredentialLines({"Depth: 1", "authorization: Basic x", "Proxy-Authorization: y", "X: z"}),
            (TLineList{"Depth: 1", "X: z"}));
}

}  // namespace
}  // namespace halvorn
