// The certificate check's rules without a network: where a URL sends the
// check, and what the viewer is filled with.
#include <QtTest>
#include <string>

#include "app/checkflow/cert_check_run.h"
#include "app/checkflow/url_field.h"
#include "certcheck/cert_check.h"
#include "net/blocksocket.h"
#include "net/custom_ssl.h"

using halvorn::TLineList;

namespace {

// A plug-in that answers with fixed values, as after a handshake.
class FixedAnswers : public halvorn::TCustomSSL {
 public:
  // Takes a socket only because the base class needs one; the tests below hand in one they never
  // connect.
  explicit FixedAnswers(halvorn::TTCPBlockSocket& sock) : TCustomSSL(sock) {}
  // Filled by each test after construction. Left alone they stay empty, which is the case
  // emptyNames() relies on.
  TLineList subject, issuer;
  std::string ProtocolVersion() override { return "TLSv1.2"; }
  TLineList PeerSubjectEntries() override { return subject; }
  TLineList PeerIssuerEntries() override { return issuer; }
  std::string PeerCommonName() override { return "peer.example"; }
  // Raw digest bytes, not text: 16 here, 20 for SHA1 and 32 for SHA256 below. content() expects
  // them as two lower-case hex digits each, so 0x0f must come out as "0f" with its leading zero,
  // and 0xa0, negative where char is signed, must not be widened to more digits.
  std::string PeerFingerprintMD5() override { return std::string(16, '\x0f'); }
  std::string PeerFingerprintByDigest(const std::string& name) override {
    return name == "SHA1" ? std::string(20, '\xa0') : name == "SHA256" ? std::string(32, '\x01') : "";
  }
  std::string PeerCertificateText() override { return "Certificate:\r\n    Data:\r\n"; }
  std::string CipherSuiteName() override { return "ECDHE-RSA-AES128-GCM-SHA256"; }
  // Differs from the algorithm's 256 bits on purpose of the check: were the two numbers swapped,
  // the strength line in content() would no longer read "256bits (Using 128 bits)".
  int CipherSecretBits() override { return 128; }
  int CipherAlgorithmBits() override { return 256; }
  // The code whose text content() expects at the end of its Connection Result line, the one for a
  // self-signed certificate.
  int VerifyResultCode() override { return 18; }
};

// Puts a colon before each copy but the first, so Repeat("0f", 3) gives "0f:0f:0f" and a count of
// 0 gives an empty string.
std::string Repeat(const std::string& pair, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? ":" : "") + pair;
  return text;
}

}  // namespace

class CertViewLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void target_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("no port") << "https://h.example/x"
                             << "https"
                             << "h.example"
                             << "443";
    QTest::newRow("own port, capitals") << "HTTPS://h.example:8443/x"
                                        << "HTTPS"
                                        << "h.example"
                                        << "8443";
    QTest::newRow("port 0") << "https://h.example:0"
                            << "https"
                            << "h.example"
                            << "443";
    QTest::newRow("highest port") << "https://h.example:65535/"
                                  << "https"
                                  << "h.example"
                                  << "65535";
    QTest::newRow("user information") << "https://user:pw@h.example:444/"
                                      << "https"
                                      << "h.example"
                                      << "444";
    QTest::newRow("two @: user information to the last") << "https://a@b@h:5"
                                                         << "https"
                                                         << "h"
                                                         << "5";
    QTest::newRow("query and fragment cut") << "https://h/p?x=1:2#f:3"
                                            << "https"
                                            << "h"
                                            << "443";
    QTest::newRow("IPv6 with port") << "https://[::1]:8443/"
                                    << "https"
                                    << "::1"
                                    << "8443";
    QTest::newRow("IPv6 without port") << "https://[::1]/"
                                       << "https"
                                       << "::1"
                                       << "443";
    QTest::newRow("no authority") << "https:h.example"
                                  << "https"
                                  << ""
                                  << "443";
    QTest::newRow("blank before scheme") << " https://h.example"
                                         << ""
                                         << ""
                                         << "443";
    QTest::newRow("plain http") << "http://h.example:80/"
                                << "http"
                                << "h.example"
                                << "80";
  }
  void target() {
    QFETCH(QString, url);
    const auto target = halvorn::CertCheckTarget(halvorn::ReadUrl(url.toStdString()));
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QCOMPARE(QString::fromStdString(target.Scheme), scheme);
    QCOMPARE(QString::fromStdString(target.Host), host);
    QCOMPARE(QString::fromStdString(target.Port), port);
  }

  // Bad ports stop the check before any connection, with a message that names the fault.
  void badPort_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "https://h:/"
                           << "\"\" is an invalid integer";
    QTest::newRow("letters") << "https://h:44x"
                             << "\"44x\" is an invalid integer";
    QTest::newRow("one above the highest") << "https://h:65536"
                                           << "\"65536\" is an invalid integer";
    QTest::newRow("would fold onto 443") << "https://h:65979/"
                                         << "\"65979\" is an invalid integer";
    QTest::newRow("negative") << "https://h:-1"
                              << "\"-1\" is an invalid integer";
    QTest::newRow("line break") << "https://h/\r\nX: 1"
                                << "control byte 0x0D";
  }
  void badPort() {
    QFETCH(QString, url);
    QFETCH(QString, message);
    try {
      halvorn::CertCheckTargetFor(nullptr, halvorn::ReadUrl(url.toStdString(), halvorn::kCertificateUrl));
      QFAIL("no error");
    } catch (const halvorn::EConvertError& error) {
      QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
    }
  }

  void addressLiteral() {
    QVERIFY(halvorn::IsAddressLiteral("127.0.0.1"));
    QVERIFY(halvorn::IsAddressLiteral("::1"));
    QVERIFY(!halvorn::IsAddressLiteral("localhost"));
    // Brackets must be off before the call, as they are in the host that target() expects for an
    // IPv6 URL.
    QVERIFY(!halvorn::IsAddressLiteral("[::1]"));
    // Starts like an address but is a name: the whole text has to match.
    QVERIFY(!halvorn::IsAddressLiteral("127.0.0.1.example"));
  }

  void content() {
    halvorn::TTCPBlockSocket sock;
    // The plug-in holds on to nothing that dies early: sock is declared first and so is destroyed
    // last.
    FixedAnswers ssl(sock);
    // One line per entry, last first; a "/" in a value is the value's own.
    ssl.subject = {"C=DE", "OU=end/", "O=A/B Corp", "", "CN=peer.example"};
    ssl.issuer = {"O=x/CN=evil.example", "", "CN=Issuing CA"};
    const auto content = halvorn::ReadCertViewerContent(ssl);
    QCOMPARE(content.PeerName, std::string("peer.example"));
    // The order is reversed and the empty entry stays as a blank line in its place. In the
    // issuer's list below, the empty entry is left out.
    QCOMPARE(content.SubjectLines, (TLineList{"CN=peer.example", "", "O=A/B Corp", "OU=end/", "C=DE"}));
    QCOMPARE(content.IssuerLines, (TLineList{"CN=Issuing CA", "O=x/CN=evil.example"}));
    // The order of these lines matters outside this test: cert_test.cpp takes the SHA256 line by
    // index 6 and the result line by index 8, both blank lines counted.
    const TLineList cipher{
        "Cipher: ECDHE-RSA-AES128-GCM-SHA256",
        "Cipher Strength: 256bits (Using 128 bits)",
        "Connection Type: TLSv1.2",
        "",
        "MD5 Fingerprint: " + Repeat("0f", 16),
        "SHA1 Fingerprint: " + Repeat("a0", 20),
        "SHA256 Fingerprint: " + Repeat("01", 32),
        "",
        "Connection Result: The passed certificate is self-signed and the same certificate cannot be found in the "
        "list of trusted certificates.",
    };
    QCOMPARE(content.CipherLines, cipher);
    QCOMPARE(content.CertificateText, std::string("Certificate:\r\n    Data:\r\n"));
  }

  // A name without entries gives one placeholder line, not an empty list, for subject and issuer
  // alike.
  void emptyNames() {
    halvorn::TTCPBlockSocket sock;
    FixedAnswers ssl(sock);
    const auto content = halvorn::ReadCertViewerContent(ssl);
    QCOMPARE(content.SubjectLines, TLineList{halvorn::kEmptyNameLine});
    QCOMPARE(content.IssuerLines, TLineList{halvorn::kEmptyNameLine});
  }
};

// Starts a QCoreApplication only, so the test needs no display. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CertViewLogicTest)
#include "certview_logic_test.moc"
