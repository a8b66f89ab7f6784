// The whole certificate check against the loopback TLS server: what the viewer
// shows for each kind of certificate, server name indication, and every way
// the check refuses or fails.
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <optional>
#include <string>

#include "app/application.h"
#include "app/checkflow/cert_check_run.h"
#include "app/frmMainForm.h"
#include "app/frmSSLCertViewer.h"
#include "http/httpsend.h"
#include "tests/certview/modal_answer.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/test_environment.h"
#include "tests/fixtures/tls_server.h"
#include "tls/verify_text.h"

using halvorn::testing::CertSpec;
using halvorn::testing::ExclusiveFile;
using halvorn::testing::MakeCert;
using halvorn::testing::ModalAnswer;
using halvorn::testing::PemBundle;
using halvorn::testing::ServerWith;
using halvorn::testing::TestCert;
using halvorn::testing::TlsServer;

namespace {

// What the viewer showed, read while it was open.
struct ViewerSeen {
  QString caption, peerName, subject, issuer, cipher, details;
  // Stays -1 until a viewer has been read, so it cannot pass for the first tab, 0.
  int tab = -1;
  bool cipherFits = false;  // every line of Cipher Details in sight
  bool resizable = false;
};

// What the check put on the screen: the viewer, or a message box.
struct Shown {
  // Empty when no viewer opened. With the box texts empty too, the check showed neither, which is
  // what an empty URL must lead to.
  std::optional<ViewerSeen> viewer;
  QString boxCaption, boxText;
};

// Looks through the whole tree below parent by object name. A missing or wrongly typed child ends
// the run through qFatal, so callers use the result without a null check.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// Builds the handler that reads a modal window and then closes it, so that the code waiting on the
// window can go on. It writes through a reference to shown, which therefore has to outlive the
// returned ModalAnswer.
ModalAnswer RecordAndClose(Shown& shown) {
  return ModalAnswer([&shown](QWidget* modal) {
    if (auto* viewer = qobject_cast<halvorn::TSSLCertViewer*>(modal)) {
      ViewerSeen seen;
      seen.caption = viewer->windowTitle();
      seen.peerName = Child<QLineEdit>(viewer, "lblPeerName")->text();
      seen.subject = Child<QPlainTextEdit>(viewer, "lblPeerSubject")->toPlainText();
      seen.issuer = Child<QPlainTextEdit>(viewer, "lblPeerIssuer")->toPlainText();
      seen.cipher = Child<QPlainTextEdit>(viewer, "lblCipher")->toPlainText();
      seen.details = Child<QPlainTextEdit>(viewer, "SSLCertMemo")->toPlainText();
      seen.tab = Child<QTabWidget>(viewer, "PageControl1")->currentIndex();
      // A vertical scroll bar whose maximum is 0 has nothing to scroll to, so all lines are in
      // sight.
      seen.cipherFits = Child<QPlainTextEdit>(viewer, "lblCipher")->verticalScrollBar()->maximum() == 0;
      // A window of fixed size has equal minimum and maximum sizes.
      seen.resizable = viewer->minimumSize() != viewer->maximumSize();
      // Stored before the click below, since closing the viewer lets the waiting check carry on.
      shown.viewer = seen;
      Child<QPushButton>(viewer, "btnClose")->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      shown.boxCaption = box->windowTitle();
      shown.boxText = box->text();
      box->button(QMessageBox::Ok)->click();
    } else {
      // Another kind of modal is closed without being recorded: the run does not hang, and a case
      // that expected a viewer or a box text then fails on the empty Shown.
      modal->close();
    }
  });
}

Shown RunCheck(const std::string& url) {
  Shown shown;
  QWidget owner;
  // Held in a named variable so that it lives through the check; a temporary would be gone before
  // the first window opened.
  const ModalAnswer answer = RecordAndClose(shown);
  halvorn::RunCertCheck(&owner, url);
  return shown;
}

// The certificate's digest as the viewer should write it.
QString Fingerprint(const TestCert& cert, const EVP_MD* md) {
  // EVP_MAX_MD_SIZE has room for the longest digest, and X509_digest sets size to the real length:
  // 16 bytes for MD5, 20 for SHA1, 32 for SHA256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(cert.cert.get(), md, digest, &size);
  QStringList pairs;
  // Two lowercase digits a byte, with the leading zero kept: 0x0a becomes "0a".
  for (unsigned int i = 0; i < size; ++i) pairs << QString::asprintf("%02x", digest[i]);
  return pairs.join(QLatin1Char(':'));
}

// A loopback port with nobody listening.
std::string ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port. getsockname then reads the
  // choice back into addr, and closing the socket without a listen leaves the port refusing
  // connections.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is in network byte order, so it is turned round before printing.
  return std::to_string(ntohs(addr.sin_port));
}

CertSpec Spec(halvorn::testing::NameParts subject, bool ca = false) {
  CertSpec spec;
  spec.subject = std::move(subject);
  spec.dns_names = {"localhost"};
  spec.ip_names = {"127.0.0.1"};
  spec.is_ca = ca;
  return spec;
}

const QString kCaption = QStringLiteral("SSL Certificate Check Error");
// How a box for a failed connection begins; the reason follows after an empty line.
const QString kFailed = QStringLiteral("SSL connection failed.");

}  // namespace

// Each private slot is a test of its own, run by QTest::qExec from main. The slots share no
// members; what they have in common is the CA bundle file on disk, which the tests that write it
// also remove after each case. A failed QVERIFY or QCOMPARE returns from the slot at once, so
// cleanup is placed ahead of the checks.
class CertViewCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void viewerShowsWhatTheServerPresented() {
    // The file at CABundlePath decides which issuers the check trusts. It is written for one case
    // and removed straight after the check, so the next case starts without it.
    ExclusiveFile bundle(halvorn::CABundlePath());
    const TestCert ca = MakeCert(Spec({{"O", "Halvorn Tests"}, {"CN", "Test CA"}}, true));
    // Slashes inside and at the end of values show that the viewer's lines follow the name's
    // fields and are not cut from a text joined with slashes.
    const TestCert slashCa = MakeCert(Spec({{"O", "x/"}, {"CN", "Slash CA"}}, true));
    const TestCert selfSigned = MakeCert(Spec({{"C", "DE"}, {"O", "Halvorn Tests"}, {"CN", "localhost"}}));
    const TestCert signedLeaf = MakeCert(Spec({{"O", "Halvorn Tests"}, {"CN", "localhost"}}), &ca);
    CertSpec expiredSpec = Spec({{"CN", "localhost"}});
    // Valid from 48 to 24 hours ago, so it has been expired for a day whatever the hour of the
    // run.
    expiredSpec.not_before = std::chrono::hours(-48);
    expiredSpec.not_after = std::chrono::hours(-24);
    const TestCert expired = MakeCert(expiredSpec, &ca);
    const TestCert noCn = MakeCert(Spec({{"O", "No Common Name"}}), &ca);
    const TestCert slashes = MakeCert(Spec({{"O", "a/b"}, {"OU", "end/"}, {"CN", "localhost"}}), &slashCa);
    // The organization holds text that looks like a CN field. "Issued To" must still be
    // real.example, and the whole value must stay on the O line.
    const TestCert nameInAValue = MakeCert(Spec({{"O", "x/CN=evil.example"}, {"CN", "real.example"}}), &ca);
    const TestCert textValues = MakeCert(Spec({{"L", "K\xC3\xB6ln"}, {"O", "A/B Corp"}, {"CN", "localhost"}}), &ca);
    CertSpec otherSpec = Spec({{"CN", "other.example"}});
    otherSpec.dns_names = {"other.example"};
    otherSpec.ip_names = {};
    const TestCert otherName = MakeCert(otherSpec, &ca);
    // Has two faults, no trusted issuer and the wrong name; the case expects 18, the chain's, and
    // not 62, the name's.
    const TestCert selfSignedOther = MakeCert(otherSpec);

    const struct {
      const char* name;
      const TestCert* served;
      std::vector<const TestCert*> trusted;  // the bundle; none: no bundle file
      const char* host;
      // The verification result, in OpenSSL's numbers: 0 accepted, 10 expired, 18 self-signed, 20
      // issuer not found, 62 host name mismatch, 64 address mismatch.
      int code;
      // The viewer lists the name's fields last first: a subject made as C, O, CN is expected as
      // CN, O, C, one to a line.
      QString peerName, subject, issuer;
    } cases[] = {
        {"self-signed",
         &selfSigned,
         {},
         "localhost",
         18,
         "localhost",
         "CN=localhost\nO=Halvorn Tests\nC=DE",
         "CN=localhost\nO=Halvorn Tests\nC=DE"},
        {"CA-signed, CA in the bundle",
         &signedLeaf,
         {&ca},
         "localhost",
         0,
         "localhost",
         "CN=localhost\nO=Halvorn Tests",
         "CN=Test CA\nO=Halvorn Tests"},
        {"CA-signed, no bundle",
         &signedLeaf,
         {},
         "127.0.0.1",
         20,
         "localhost",
         "CN=localhost\nO=Halvorn Tests",
         "CN=Test CA\nO=Halvorn Tests"},
        {"expired", &expired, {&ca}, "localhost", 10, "localhost", "CN=localhost", "CN=Test CA\nO=Halvorn Tests"},
        // Without a CN, "Issued To" is the first DNS name.
        {"no CN", &noCn, {&ca}, "localhost", 0, "localhost", "O=No Common Name", "CN=Test CA\nO=Halvorn Tests"},
        {"slashes in values",
         &slashes,
         {&slashCa},
         "localhost",
         0,
         "localhost",
         "CN=localhost\nOU=end/\nO=a/b",
         "CN=Slash CA\nO=x/"},
        {"a name inside a value",
         &nameInAValue,
         {&ca},
         "localhost",
         0,
         "real.example",
         "CN=real.example\nO=x/CN=evil.example",
         "CN=Test CA\nO=Halvorn Tests"},
        {"UTF-8 and a slash",
         &textValues,
         {&ca},
         "localhost",
         0,
         "localhost",
         "CN=localhost\nO=A/B Corp\nL=K\xC3\xB6ln",
         "CN=Test CA\nO=Halvorn Tests"},
        {"trusted, issued to another name",
         &otherName,
         {&ca},
         "localhost",
         62,
         "other.example",
         "CN=other.example",
         "CN=Test CA\nO=Halvorn Tests"},
        {"self-signed for another name: the chain's fault comes first",
         &selfSignedOther,
         {},
         "localhost",
         18,
         "other.example",
         "CN=other.example",
         "CN=other.example"},
        {"trusted, not issued to the address",
         &otherName,
         {&ca},
         "127.0.0.1",
         64,
         "other.example",
         "CN=other.example",
         "CN=Test CA\nO=Halvorn Tests"},
    };
    for (const auto& c : cases) {
      qInfo("case: %s", c.name);
      if (!c.trusted.empty()) bundle.Write(PemBundle(c.trusted));
      // The server gets the leaf alone, without its CA, so the issuer can come only from the
      // bundle. That is why the same signedLeaf gives 0 with the bundle and 20 without it.
      TlsServer server(ServerWith({c.served}));
      const Shown shown = RunCheck(server.Url(c.host));
      // Removed before the first check below, because a failing check leaves the slot at once.
      bundle.Remove();
      server.Wait();
      // The viewer opens even when verification fails, as for the expired or self-signed
      // certificate; the verdict then stands in its last cipher line. If a box came up in its
      // place, its text is printed.
      QVERIFY2(shown.viewer, qPrintable(shown.boxText));
      const ViewerSeen& seen = *shown.viewer;
      QCOMPARE(seen.caption, QStringLiteral("SSL Certificate Viewer"));
      QCOMPARE(seen.tab, 0);
      QCOMPARE(seen.peerName, c.peerName);
      QCOMPARE(seen.subject, c.subject);
      QCOMPARE(seen.issuer, c.issuer);

      const QStringList lines = seen.cipher.split(QLatin1Char('\n'));
      // Three lines on the connection, an empty one, three fingerprints, an empty one and the
      // result: 3 + 1 + 3 + 1 + 1 = 9. The indexes below depend on this order.
      QCOMPARE(lines.size(), 9);
      // Which cipher is agreed depends on the TLS library, so its name and its bit counts are
      // matched by pattern, not by value.
      QVERIFY2(QRegularExpression(QStringLiteral("^Cipher: \\S+$")).match(lines[0]).hasMatch(), qPrintable(lines[0]));
      QVERIFY2(QRegularExpression(QStringLiteral("^Cipher Strength: [1-9]\\d*bits \\(Using [1-9]\\d* bits\\)$"))
                   .match(lines[1])
                   .hasMatch(),
               qPrintable(lines[1]));
      QCOMPARE(lines[2], QStringLiteral("Connection Type: TLSv1.3"));
      QCOMPARE(lines[3], QString());
      QCOMPARE(lines[4], "MD5 Fingerprint: " + Fingerprint(*c.served, EVP_md5()));
      QCOMPARE(lines[5], "SHA1 Fingerprint: " + Fingerprint(*c.served, EVP_sha1()));
      QCOMPARE(lines[6], "SHA256 Fingerprint: " + Fingerprint(*c.served, EVP_sha256()));
      // One colon follows the label and the rest stand between bytes: 16 bytes have 15, 20 have 19
      // and 32 have 31. This holds the length apart from the Fingerprint helper, which the lines
      // above rely on.
      QCOMPARE(lines[4].count(QLatin1Char(':')), 1 + 15);
      QCOMPARE(lines[5].count(QLatin1Char(':')), 1 + 19);
      QCOMPARE(lines[6].count(QLatin1Char(':')), 1 + 31);
      QCOMPARE(lines[7], QString());
      QCOMPARE(lines[8], "Connection Result: " + QString::fromStdString(halvorn::VerifyResultText(c.code)));

      QVERIFY(seen.details.startsWith(QStringLiteral("Certificate:\n")));
      QVERIFY(seen.details.contains(QStringLiteral("Not After")));
      // Lines must be parted by line feeds alone.
      QVERIFY(!seen.details.contains(QLatin1Char('\r')));
      // A name is sent as SNI, an address never.
      const bool address = std::string(c.host) == "127.0.0.1";
      QCOMPARE(QString::fromStdString(server.Seen().server_name), QString::fromLatin1(address ? "" : c.host));
    }
  }

  void refusalsAndFailures() {
    ExclusiveFile bundle(halvorn::CABundlePath());
    const TestCert cert = MakeCert(Spec({{"CN", "localhost"}}));
    // Accepts the connection and then closes it during the handshake, so the expected reason is a
    // TLS failure and not a refused connection.
    TlsServer closing(ServerWith({&cert}, halvorn::testing::TlsServerOptions::kCloseMidHandshake));
    TlsServer healthy(ServerWith({&cert}));
    // The two cases that expect this text point at a closed port. An attempt to connect would be
    // refused and give another text, so they also show that the scheme is checked first.
    const QString notHttps =
        QStringLiteral("Invalid URL specified.\n\nSSL certificate checking can only be done on HTTPS connections.");
    const struct {
      const char* name;
      std::string url;
      const char* bundleText;  // null: no bundle file
      QString text;            // empty: nothing is shown; else how it begins
    } cases[] = {
        {"empty URL", "", nullptr, ""},
        {"http", "http://127.0.0.1:" + ClosedPort() + "/", nullptr, notHttps},
        {"no scheme", "127.0.0.1:" + ClosedPort(), nullptr, notHttps},
        {"nobody listening", "https://127.0.0.1:" + ClosedPort() + "/", nullptr, kFailed + "\n\nConnection refused"},
        {"server closes in the handshake", closing.Url(), nullptr, kFailed + "\n\nTLS handshake failed"},
        {"bundle that cannot be loaded", healthy.Url(), "no certificates here\n", kFailed + "\n\nTLS handshake failed"},
    };
    for (const auto& c : cases) {
      qInfo("case: %s", c.name);
      if (c.bundleText) bundle.Write(c.bundleText);
      const Shown shown = RunCheck(c.url);
      bundle.Remove();
      QVERIFY(!shown.viewer);
      // The reason follows the fixed text; a TLS failure adds the library's words.
      QVERIFY2(c.text.isEmpty() ? shown.boxText.isEmpty() : shown.boxText.startsWith(c.text),
               qPrintable(shown.boxText));
      // With nothing shown the caption was never set and stays a null QString, which compares
      // equal to an empty one.
      QCOMPARE(shown.boxCaption, c.text.isEmpty() ? QString() : kCaption);
    }
  }

  // The fixed texts and settings of the window, found by name.
  void viewerForm() {
    QWidget owner;
    halvorn::TSSLCertViewer viewer(&owner);
    QCOMPARE(viewer.objectName(), QStringLiteral("SSLCertViewer"));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("SSL Certificate Viewer"));
    QCOMPARE(viewer.size(), QSize(492, 376));
    auto* pages = Child<QTabWidget>(&viewer, "PageControl1");
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->currentWidget(), Child<QWidget>(&viewer, "TabSheet1"));
    // The ampersand marks the letter that reaches the tab with Alt, so it is part of the text
    // compared.
    QCOMPARE(pages->tabText(0), QStringLiteral("&General"));
    QCOMPARE(pages->tabText(1), QStringLiteral("&Details"));
    QCOMPARE(pages->tabText(2), QStringLiteral("C&hain"));
    QCOMPARE(pages->widget(1), Child<QWidget>(&viewer, "TabSheet2"));
    QCOMPARE(Child<QPushButton>(&viewer, "btnClose")->text(), QStringLiteral("&Close"));
    QCOMPARE(Child<QWidget>(&viewer, "Panel1")->height(), 27);
    // The buddy link is what lets a shortcut or a screen reader go from the label to its field.
    QCOMPARE(Child<QLabel>(&viewer, "lblPeerNameLabel")->buddy(), Child<QLineEdit>(&viewer, "lblPeerName"));
    QCOMPARE(Child<QLabel>(&viewer, "lblPeerNameLabel")->text(), QStringLiteral("Issued To:"));
    QVERIFY(Child<QLineEdit>(&viewer, "lblPeerName")->isReadOnly());
    const struct {
      const char* group;
      const char* title;
      const char* memo;
    } groups[] = {
        {"GroupBoxSubject", "Subject:", "lblPeerSubject"},
        {"GroupBoxIssuer", "Issued By:", "lblPeerIssuer"},
        {"GroupBoxCipherDetails", "Cipher Details:", "lblCipher"},
        {"TabSheet2", "", "SSLCertMemo"},
    };
    for (const auto& g : groups) {
      // The memo is looked up inside its group, not in the whole window, so this also shows that
      // it sits in the right place.
      auto* memo = Child<QPlainTextEdit>(Child<QWidget>(&viewer, g.group), g.memo);
      // Skipped for SSLCertMemo, which lies on a tab page and not in a group box; its empty title
      // is not compared.
      if (auto* box = qobject_cast<QGroupBox*>(memo->parentWidget()))
        QCOMPARE(box->title(), QString::fromLatin1(g.title));
      QVERIFY(memo->isReadOnly());
      QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    }
    const QFont mono = Child<QPlainTextEdit>(&viewer, "SSLCertMemo")->font();
    // family() returns the name that was asked for, not the font found for it, so this holds on a
    // machine without such a font.
    QCOMPARE(mono.family(), QStringLiteral("Monospace"));
    QCOMPARE(mono.pixelSize(), 13);
    // Close ends the window as accepted (modal result OK).
    QTimer::singleShot(0, Child<QPushButton>(&viewer, "btnClose"), &QPushButton::click);
    // exec blocks in its own event loop. The click was queued beforehand with a zero timer and is
    // delivered once that loop runs.
    QCOMPARE(viewer.exec(), int(QDialog::Accepted));
  }

  // Through the main window: the button runs the check; a bad port reaches
  // the application's error box and nothing connects.
  void fromTheMainWindow() {
    const TestCert cert = MakeCert(Spec({{"CN", "localhost"}}));
    TlsServer server(ServerWith({&cert}));
    // One form serves all cases, so the later ones also show that the window can start a check
    // after an earlier one has ended.
    halvorn::TMainForm form;
    auto* url = Child<QLineEdit>(&form, "lblEditURL");
    auto* button = Child<QPushButton>(&form, "btnCertCheck");
    const struct {
      QString url;
      bool viewer;
      // A part of the box text that must appear. 70000 is above 65535, the highest port, and the
      // last URL has a colon with no digits after it.
      QString text;
    } cases[] = {
        {QString::fromStdString(server.Url("localhost")), true, ""},
        {"https://localhost:70000/", false, "\"70000\" is an invalid integer"},
        {"https://localhost:/", false, "invalid integer"},
    };
    for (const auto& c : cases) {
      url->setText(c.url);
      Shown shown;
      {
        // The inner block keeps the answer alive while qWaitFor runs events, since the viewer or
        // box appears after click() has returned. It ends before the checks read shown.
        const ModalAnswer answer = RecordAndClose(shown);
        button->click();
        // The check runs on the window's worker; the viewer follows.
        QVERIFY(QTest::qWaitFor([&] { return !form.IsBusy(); }, 5000));
      }
      QCOMPARE(bool(shown.viewer), c.viewer);
      if (c.viewer) {
        QCOMPARE(shown.viewer->peerName, QStringLiteral("localhost"));
        QVERIFY(shown.viewer->cipherFits);
        QVERIFY(shown.viewer->resizable);
      }
      QVERIFY2(shown.boxText.contains(c.text), qPrintable(shown.boxText));
      // A bad port is reported by the application's own error box, so the caption must differ from
      // that of the check.
      QVERIFY(shown.boxCaption != kCaption);
    }
    // Waited for after the loop, since just the first URL names this server; its record is read
    // once it has finished.
    server.Wait();
    QVERIFY(server.Seen().handshake);
  }
};

int main(int argc, char** argv) {
  // Comes before the application object, so that whatever it sets up is in place when TApplication
  // is built.
  halvorn::testing::IsolateTestEnvironment();
  halvorn::TApplication app(argc, argv);
  CertViewCheckTest test;
  // qExec returns 0 when every test passed, which makes it fit as the exit code.
  return QTest::qExec(&test, argc, argv);
}

#include "certview_check_test.moc"
