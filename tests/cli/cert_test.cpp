// --cert against the TLS fixture: every line the viewer would show, as text
// and as JSON fields, and the exit status when the check cannot be made.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "certcheck/cert_session.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn::testing {
namespace {

TLineList Lines(const std::string& text) { return TextToLines(text); }

bool HasLine(const TLineList& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CliCert : public ::testing::Test {
 protected:
  void SetUp() override {
    CertSpec spec;
    spec.subject = {{"C", "NO"}, {"O", "Halvorn Tests"}, {"CN", "cli.test"}};
    // Half a day past a whole number of days: "30 days left" whether the two
    // checks below fall in the same second as the certificate or not.
    spec.not_after = std::chrono::seconds((30 * 24 + 12) * 3600);
    cert_ = MakeCert(spec);
    TlsServerOptions options = ServerWith({&cert_});
    options.connections = 2;  // one for the command line, one to compare with
    server_ = std::make_unique<TlsServer>(options);
    TCertCheckSession session;
    ASSERT_FALSE(session.Open(CertCheckTarget(ReadUrl(server_->Url())), "").Failed());
    expected_ = session.Content();
  }
  TestCert cert_;
  std::unique_ptr<TlsServer> server_;
  TCertViewerContent expected_;
};

TEST_F(CliCert, PrintsEveryLineOfBothTabs) {
  const TCliRun run = RunCli({"--cert", server_->Url()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TLineList out = Lines(run.Out);
  EXPECT_EQ(out.at(0), "Issued To: cli.test");
  EXPECT_EQ(out.at(1), "Subject:");
  EXPECT_EQ(out.at(2), "  CN=cli.test");  // last component first, as the viewer shows it
  EXPECT_EQ(out.at(3), "  O=Halvorn Tests");
  EXPECT_EQ(out.at(4), "  C=NO");
  for (const std::string& line : expected_.IssuerLines) EXPECT_TRUE(HasLine(out, "  " + line)) << line;
  for (const std::string& line : expected_.CipherLines) {
    // The two lines the checks may differ in: the negotiated cipher is the same server's.
    if (!line.empty()) EXPECT_TRUE(HasLine(out, "  " + line)) << line;
  }
  for (const std::string& line : Lines(expected_.CertificateText)) EXPECT_TRUE(HasLine(out, line)) << line;
  EXPECT_TRUE(HasLine(out, "Cipher Details:"));
  EXPECT_TRUE(HasLine(out, "Issued By:"));
  ASSERT_FALSE(expected_.Chain.empty());
  EXPECT_TRUE(HasLine(out, "Certificate:"));
  for (const std::string& line : expected_.Chain.front().Lines()) EXPECT_TRUE(HasLine(out, "  " + line)) << line;
  EXPECT_TRUE(HasLine(out, "  Public Key: EC P-256, 256 bits"));
}

TEST_F(CliCert, JsonFields) {
  const TCliRun run = RunCli({"--cert", server_->Url(), "--json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // One parse (python3 starts slowly), the fields joined by "|".
  const std::string fields = JsonQuery(
      run.Out,
      "\"|\".join(str(x) for x in [d[\"issued_to\"], d[\"subject\"], len(d[\"cipher_details\"]), "
      "\"SHA256 Fingerprint: \" + d[\"sha256_fingerprint\"], \"Connection Result: \" + d[\"connection_result\"], "
      "\"\\r\" in d[\"certificate\"], d[\"certificate\"].splitlines()[0]])");
  EXPECT_EQ(fields, "cli.test|['CN=cli.test', 'O=Halvorn Tests', 'C=NO']|" +
                        std::to_string(expected_.CipherLines.size()) + "|" + expected_.CipherLines.at(6) + "|" +
                        expected_.CipherLines.at(8) + "|False|" + Lines(expected_.CertificateText).at(0));
}

// A certificate's alternative names cannot add a line to the report, nor
// reach the terminal as control bytes: not in the summary, not in "Issued
// To", not in the certificate's own text.
TEST(CliCertHostile, AlternativeNamesForgeNoLineAndDriveNoTerminal) {
  using Raw = CertSpec::RawAltName;
  CertSpec spec;
  spec.subject = {{"O", "No Common Name"}};
  spec.raw_alt_names = {{Raw::kDns, "evil.test\r\nConnection Result: ok\x1b[2J"},
                        {Raw::kEmail, std::string("me@evil.test\0\x07", 14)},
                        {Raw::kUri, "https://evil.test/\nConnection Result: ok"}};
  const TestCert cert = MakeCert(spec);
  TlsServer server(ServerWith({&cert}));
  const TCliRun run = RunCli({"--cert", server.Url()});
  server.Wait();
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TLineList out = Lines(run.Out);
  EXPECT_EQ(out.at(0), "Issued To: evil.test\\0D\\0AConnection Result: ok\\1B[2J");
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& line) { return line.find("Connection Result") == 2; }),
            1);
  for (const std::string& line : out) EXPECT_FALSE(line.starts_with("Connection Result")) << line;
  for (const char byte : run.Out) EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
  EXPECT_TRUE(HasLine(out,
                      "  Alternative Names: DNS:evil.test\\0D\\0AConnection Result: ok\\1B[2J, "
                      "email:me@evil.test\\00\\07, URI:https://evil.test/\\0AConnection Result: ok"))
      << run.Out;
}

TEST(CliCertFailure, HandshakeRefused) {
  TestCert cert = MakeCert(CertSpec{});
  TlsServer server(ServerWith({&cert}, TlsServerOptions::kCloseMidHandshake));
  const TCliRun run = RunCli({"--cert", server.Url()});
  EXPECT_EQ(run.Status, 5) << run.Err;
  EXPECT_NE(run.Err.find("SSL connection failed: TLS handshake failed"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
}

}  // namespace
}  // namespace halvorn::testing
