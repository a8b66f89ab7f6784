// The Discover window: opened from the Tools menu beside the main window, it
// lists each step with its verdict as the walk goes, shows a step's exchange,
// asks before credentials go to another origin, and "Use this URL" fills the
// main window's URL field.
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/discover/frmDiscover.h"
#include "app/frmMainForm.h"
#include "app/memory/window_settings.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/gui/gui_test_support.h"

namespace halvorn {

namespace {

std::string Answer(const std::string& status, const std::string& headers = "", const std::string& body = "") {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string Found(const std::string& href, const std::string& props, const std::string& more = "") {
  return Answer("207 Multi-Status", "Content-Type: application/xml\r\n",
                "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>" +
                    href + "</d:href><d:propstat><d:prop>" + props +
                    "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" + more +
                    "</d:multistatus>");
}

std::vector<testing::Script> Scripts(const std::vector<std::string>& answers) {
  std::vector<testing::Script> scripts;
  for (const std::string& a : answers) scripts.push_back(testing::Script().Receive().Send(a).Close());
  return scripts;
}

}  // namespace

class DiscoverTest : public QObject {
  Q_OBJECT

 private slots:
  void FindsABookShowsItsStepsAndHandsItsUrlToTheMainWindow() {
    const std::string principal =
        Found("/", "<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>");
    const std::string book =
        "<d:response><d:href>/p/book/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
        "</d:resourcetype><d:displayname>Book</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response>";
    testing::ScriptedServer server(Scripts({
        principal,
        principal,
        Found("/p/", "<c:addressbook-home-set><d:href>/p/</d:href></c:addressbook-home-set>"),
        Found("/p/", "<d:resourcetype><d:collection/></d:resourcetype>", book),
        Answer("200 OK", "DAV: 1, addressbook\r\n"),
        Answer("200 OK", "DAV: 1, 2\r\n"),
    }));
    TMainForm form;
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(server.Url("/")));
    form.findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form.findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("discoverURL"))->text(),
             QString::fromStdString(server.Url("/")));
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->findChild<QPushButton*>(QStringLiteral("btnDiscover"))->click();
    QVERIFY(finished.wait(10000));

    auto* steps = window->findChild<QTreeWidget*>(QStringLiteral("discoverSteps"));
    QCOMPARE(steps->topLevelItemCount(), 7);
    // The book's OPTIONS lacks 'addressbook': its verdict says so.
    QVERIFY(steps->topLevelItem(6)->text(2).startsWith(QStringLiteral("failure: DAV header lacks 'addressbook'")));
    steps->setCurrentItem(steps->topLevelItem(1));
    const QString exchange = window->findChild<QPlainTextEdit*>(QStringLiteral("discoverExchange"))->toPlainText();
    QVERIFY(exchange.contains(QStringLiteral("PROPFIND /.well-known/carddav HTTP/1.")));
    QVERIFY(exchange.contains(QStringLiteral("207 Multi-Status")));

    auto* found = window->findChild<QTreeWidget*>(QStringLiteral("discoverCollections"));
    QCOMPARE(found->topLevelItemCount(), 1);
    found->setCurrentItem(found->topLevelItem(0));
    window->findChild<QPushButton*>(QStringLiteral("btnUseURL"))->click();
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->text(),
             QString::fromStdString(server.Url("/p/book/")));
  }

  // The walk's certificate step trusts the CA file that Preferences name, as
  // a check does; without it the test CA is unknown.
  void TrustsTheCaFileOfPreferences_data() {
    QTest::addColumn<bool>("preferred");
    QTest::addColumn<int>("level");
    QTest::newRow("CA file in Preferences") << true << int(TVerdictLevel::Ok);
    QTest::newRow("no CA file") << false << int(TVerdictLevel::Failure);
  }
  void TrustsTheCaFileOfPreferences() {
    QFETCH(bool, preferred);
    QFETCH(int, level);
    testing::CertSpec caSpec;
    caSpec.subject = {{"CN", "Discover Test CA"}};
    caSpec.is_ca = true;
    const testing::TestCert ca = testing::MakeCert(caSpec);
    testing::CertSpec leafSpec;
    leafSpec.ip_names = {"127.0.0.1"};
    const testing::TestCert leaf = testing::MakeCert(leafSpec, &ca);
    const testing::TempFile bundle(testing::PemBundle({&ca}));
    testing::TlsServerOptions options = testing::ServerWith({&leaf});
    options.read_request = true;
    options.connections = 2;  // the certificate step, then the first query
    // A challenge without credentials to answer it ends the walk.
    options.response = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
    testing::TlsServer server(options);
    TWindowPreferences preferences;
    if (preferred) preferences.CAFile = QString::fromStdString(bundle.Path());
    preferences.Save();

    TMainForm form;
    form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(server.Url()));
    form.findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form.findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    window->SetTimeout(2000);  // a step past the server's two connections waits no longer
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->StartDiscovery();
    QVERIFY(finished.wait(20000));
    TWindowPreferences().Save();
    const auto& steps = window->Run().Result().Steps;
    const auto certificate = std::find_if(steps.begin(), steps.end(),
                                          [](const TDiscoveryStep& s) { return s.Kind == TStepKind::Certificate; });
    QVERIFY(certificate != steps.end());
    QCOMPARE(int(certificate->Level()), level);
  }

  void AsksBeforeCredentialsGoToAnotherOrigin() {
    testing::ScriptedServer other(Scripts({Answer("404 Not Found")}));
    const std::string elsewhere = "http://localhost:" + other.Port() + "/x/";
    testing::ScriptedServer server(Scripts({Answer("301 Moved Permanently", "Location: " + elsewhere + "\r\n"),
                                            Answer("404 Not Found"), Answer("404 Not Found")}));
    TMainForm form;
    form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(server.Url("/")));
    form.findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form.findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    window->findChild<QLineEdit*>(QStringLiteral("discoverUsername"))->setText(QStringLiteral("user"));
    window->findChild<QLineEdit*>(QStringLiteral("discoverPassword"))->setText(QStringLiteral("secret"));
    QString asked;
    testing::ModalAnswers answers({[&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return false;
      asked = box->text();
      box->button(QMessageBox::No)->click();
      return true;
    }});
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->StartDiscovery();
    QVERIFY(finished.wait(10000));
    QCOMPARE(answers.Answered(), 1);
    QVERIFY(asked.contains(QStringLiteral("localhost:") + QString::fromStdString(other.Port())));
    other.Wait();
    QVERIFY(other.Received(0).find("Authorization") == std::string::npos);
  }
};

}  // namespace halvorn

HALVORN_GUI_TEST_MAIN(halvorn::DiscoverTest)
#include "discover_test.moc"
