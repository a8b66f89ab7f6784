// The window-free pieces of the URL check: the URL as read and the way
// response bytes become memo text.
#include <QtTest>

#include "app/checkflow/url_field.h"
#include "app/lineview/memo_text.h"
#include "http/url.h"
#include "tests/gui/gui_test_support.h"

class LogicTest : public QObject {
  Q_OBJECT
 private slots:
  void readUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << "http://example.org/a"
                           << "http"
                           << "example.org" << 0;
    QTest::newRow("port") << "HTTPS://example.org:8443?q"
                          << "HTTPS"
                          << "example.org" << 8443;
    QTest::newRow("credentials with a colon") << "http://u:p@h:81/"
                                              << "http"
                                              << "h" << 81;
    QTest::newRow("ipv6 literal") << "http://[::1]:8080/x"
                                  << "http"
                                  << "::1" << 8080;
    QTest::newRow("colon in the path only") << "http://h/x:y"
                                            << "http"
                                            << "h" << 0;
    QTest::newRow("blank before the scheme") << " http://h/"
                                             << ""
                                             << "" << 0;
    QTest::newRow("host:port taken as scheme") << "localhost:8080/x"
                                               << "localhost"
                                               << "" << 0;
    QTest::newRow("no colon") << "example.org"
                              << ""
                              << "" << 0;
  }
  void readUrl() {
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    const halvorn::TUrl read = halvorn::ReadUrl(url.toStdString());
    QCOMPARE(QString::fromStdString(read.Error), QString());
    QCOMPARE(QString::fromStdString(read.Scheme), scheme);
    QCOMPARE(QString::fromStdString(read.Host), host);
    QCOMPARE(int(read.PortNumber), port);
  }

  void portThatIsNoIntegerIsRefused() {
    for (const char* url : {"http://h:/", "http://h:8o", "http://[::1]:/", "http://h:99999999999/"}) {
      const halvorn::TUrl read = halvorn::ReadUrl(url);
      QVERIFY2(QString::fromStdString(read.Error).contains("invalid integer"), url);
    }
  }

  void bytesBecomeText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exact");
    QTest::newRow("ascii") << QByteArray("abc") << "abc" << true;
    QTest::newRow("utf-8, four bytes") << QByteArray("\xf0\x9f\x98\x80!") << QString::fromUtf8("\xf0\x9f\x98\x80!")
                                       << true;
    QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbfx") << QString(QChar(0xFEFF)) + "x" << true;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << QString::fromLatin1("caf\xe9") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QString::fromLatin1("\xc0\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString::fromLatin1("\xed\xa0\x80") << false;
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QString::fromLatin1("a\xe2\x82") << false;
    QTest::newRow("mixed") << QByteArray("\xc3\xa9\xff\xc3\xa9") << QString::fromUtf8("\xc3\xa9\xc3\xbf\xc3\xa9")
                           << false;
  }
  void bytesBecomeText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, exact);
    const std::string raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QCOMPARE(halvorn::BytesToQString(raw), text);
    const halvorn::TMemoText memo = halvorn::LinesToMemoText({raw, "", raw});
    QCOMPARE(memo.Text, text + "\n\n" + text);
    QCOMPARE(memo.Bytes, exact ? QByteArray() : bytes + "\n\n" + bytes);
  }
};

HALVORN_GUI_TEST_MAIN(LogicTest)
#include "logic_test.moc"
