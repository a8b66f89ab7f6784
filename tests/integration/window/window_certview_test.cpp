// The certificate viewer opened from the main window against Apache's TLS
// port: what it shows must be the certificate the start script made.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/frmMainForm.h"
#include "app/frmSSLCertViewer.h"
#include "tests/integration/window/window_support.h"
#include "tls/verify_text.h"

namespace halvorn::integration {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Gives a null pointer when the file can't be opened or holds no PEM certificate; the test checks
// for that before using it.
X509Ptr ReadCertificate(const QString& path) {
  X509Ptr cert(nullptr, &X509_free);
  if (FILE* file = std::fopen(path.toLocal8Bit().constData(), "r")) {
    cert.reset(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
  }
  return cert;
}

// Lower-case hex pairs joined by colons, so the bytes 0x0a 0xff become "0a:ff". A failed digest
// gives an empty string.
QString Fingerprint(const X509* cert, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, md, digest, &size) != 1) return {};
  QStringList pairs;
  for (unsigned int i = 0; i < size; ++i) pairs << QString::asprintf("%02x", digest[i]);
  return pairs.join(QLatin1Char(':'));
}

// OpenSSL allocates the UTF-8 buffer and the caller must free it, which is fine here because
// QString takes a copy first. On failure the size is negative and the pointer stays null, which
// OPENSSL_free accepts.
QString EntryValue(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  const QString value = size < 0 ? QString() : QString::fromUtf8(reinterpret_cast<char*>(utf8), size);
  OPENSSL_free(utf8);
  return value;
}

// The name's components as "SN=value", last one first.
QString NameLines(const X509_NAME* name) {
  // Counting down reverses the certificate's order: a name stored as C, O, CN gives the CN line
  // first.
  QStringList lines;
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    lines << QString::fromLatin1(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)))) + QLatin1Char('=') +
                 EntryValue(entry);
  }
  return lines.join(QLatin1Char('\n'));
}

QString CommonName(const X509_NAME* name) {
  // The search begins after the given index, so -1 includes entry 0 and the first common name is
  // found. A negative result means there is none.
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  return at < 0 ? QString() : EntryValue(X509_NAME_get_entry(name, at));
}

QString PrintedText(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_print(bio, cert);
  char* data = nullptr;
  // The memory belongs to the BIO, so the text must be copied before BIO_free. The size is passed
  // along because the data has no terminating zero.
  const long size = BIO_get_mem_data(bio, &data);
  QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// Plain copies of what the viewer showed, taken while it is open, so that the comparisons can run
// after it has closed. Tab starts at -1, which is not the index of any page.
struct TViewerSeen {
  QString Caption, PeerName, Subject, Issuer, Cipher, Details;
  int Tab = -1;
};

}  // namespace

class WindowCertViewerTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows cover both ways to open the viewer. The second also shows that an upper-case scheme,
  // a query and a fragment in the URL don't hinder the check.
  void viewerShowsApachesCertificate_data() {
    QTest::addColumn<bool>("button");  // btnCertCheck, or the ShowSSLCert action
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("upperScheme");
    QTest::newRow("button, share URL") << true << "/dav/alpha.txt" << false;
    QTest::newRow("action, upper-case scheme, query and fragment") << false << "/dav/?a=1#top" << true;
  }
  void viewerShowsApachesCertificate() {
    QFETCH(bool, button);
    QFETCH(QString, path);
    QFETCH(bool, upperScheme);
    REQUIRE_SERVER("apache");
    // The expected values are worked out from the certificate file with OpenSSL, so the test holds
    // for whatever certificate the start script made.
    const X509Ptr cert = ReadCertificate(ServerValue("apache_cert"));
    QVERIFY2(cert, qPrintable(ServerValue("apache_cert")));

    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QString url = ApacheTlsUrl(path.toStdString());
    // The five characters of "https" are replaced, and the rest of the URL stays as it was.
    if (upperScheme) url.replace(0, 5, QStringLiteral("HTTPS"));
    Child<QLineEdit>(&form, "lblEditURL")->setText(url);
    // Known values are put into the main window so that the end of the test can tell whether the
    // check changed them.
    form.ShowResults(299, "earlier", {"Earlier: header"}, {"earlier body"});

    std::optional<TViewerSeen> seen;
    // The handler is set up before the click because the viewer is modal and has to be read and
    // closed while it is open. It returns false for any other dialog, leaving that one unanswered.
    halvorn::testing::ModalAnswers answers({[&seen](QWidget* modal) {
      auto* viewer = qobject_cast<TSSLCertViewer*>(modal);
      if (viewer == nullptr) return false;
      seen = TViewerSeen{viewer->windowTitle(),
                         Child<QLineEdit>(viewer, "lblPeerName")->text(),
                         Child<QPlainTextEdit>(viewer, "lblPeerSubject")->toPlainText(),
                         Child<QPlainTextEdit>(viewer, "lblPeerIssuer")->toPlainText(),
                         Child<QPlainTextEdit>(viewer, "lblCipher")->toPlainText(),
                         Child<QPlainTextEdit>(viewer, "SSLCertMemo")->toPlainText(),
                         Child<QTabWidget>(viewer, "PageControl1")->currentIndex()};
      // Closing comes last, after every field has been copied.
      Child<QPushButton>(viewer, "btnClose")->click();
      return true;
    }});
    if (button) {
      Child<QPushButton>(&form, "btnCertCheck")->click();
    } else {
      Child<QAction>(&form, "ShowSSLCert")->trigger();
    }
    // Waits up to 20 seconds for both conditions: the viewer has been answered and the form is no
    // longer busy. Either one alone could hold while the check is still under way.
    QVERIFY(QTest::qWaitFor([&] { return !form.IsBusy() && answers.Answered() == 1; }, 20000));
    QCOMPARE(answers.Answered(), 1);
    QVERIFY(seen);
    QVERIFY(form.findChildren<TSSLCertViewer*>().isEmpty());

    QCOMPARE(seen->Caption, QStringLiteral("SSL Certificate Viewer"));
    QCOMPARE(seen->Tab, 0);
    const X509_NAME* subject = X509_get_subject_name(cert.get());
    // Without this, two empty names would compare as equal and the next check would prove nothing.
    QVERIFY(!CommonName(subject).isEmpty());
    QCOMPARE(seen->PeerName, CommonName(subject));
    QCOMPARE(seen->Subject, NameLines(subject));
    QCOMPARE(seen->Issuer, NameLines(X509_get_issuer_name(cert.get())));

    const QStringList lines = seen->Cipher.split(QLatin1Char('\n'));
    // Three connection lines, a blank, three fingerprints, a blank and the result make nine. The
    // fixed indexes below rely on this count, so it is checked first.
    QCOMPARE(lines.size(), 9);
    // "Cipher: " is 8 characters long, so a longer line means that a cipher name follows.
    QVERIFY2(lines[0].startsWith(QStringLiteral("Cipher: ")) && lines[0].size() > 8, qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("Cipher Strength: ")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("Connection Type: TLSv1.")), qPrintable(lines[2]));
    QCOMPARE(lines[3], QString());
    QCOMPARE(lines[4], QStringLiteral("MD5 Fingerprint: ") + Fingerprint(cert.get(), EVP_md5()));
    QCOMPARE(lines[5], QStringLiteral("SHA1 Fingerprint: ") + Fingerprint(cert.get(), EVP_sha1()));
    QCOMPARE(lines[6], QStringLiteral("SHA256 Fingerprint: ") + Fingerprint(cert.get(), EVP_sha256()));
    // One colon ends the label and 31 separate the 32 bytes of a SHA-256 digest, 32 in all.
    QCOMPARE(lines[6].count(QLatin1Char(':')), 1 + 31);
    QCOMPARE(lines[7], QString());
    // The script's certificate signs itself and is in no bundle.
    QCOMPARE(lines[8], QStringLiteral("Connection Result: ") +
                           QString::fromStdString(VerifyResultText(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)));
    QCOMPARE(seen->Details, PrintedText(cert.get()));

    // The check writes nothing into the main window.
    QCOMPARE(Child<QLineEdit>(&form, "lblEditStatusCode")->text(), QStringLiteral("299"));
    QCOMPARE(Child<QLineEdit>(&form, "lblEditStatusText")->text(), QStringLiteral("earlier"));
    // The body was given as a single line without a line end; the memo's text has one after it.
    QCOMPARE(Child<QWidget>(&form, "memoResponseBody")->property("plainText").toString(),
             QStringLiteral("earlier body\n"));
  }
};

// Returns qExec's result, which is 0 when every test function passed, so the caller can use it as
// an exit code.
int RunWindowCertViewerTest(int argc, char** argv) {
  WindowCertViewerTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace halvorn::integration

#include "window_certview_test.moc"
