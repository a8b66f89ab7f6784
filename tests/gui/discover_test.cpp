// The Discover window: opened from the Tools menu beside the main window, it
// lists each step with its verdict as the walk goes, shows a step's exchange,
// asks before credentials go to another origin, and "Use this URL" fills the
// main window's URL field.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/discover/frmDiscover.h"
#include "app/frmMainForm.h"
#include "app/memory/window_settings.h"
#include "tests/fixtures/scripted_answers.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/gui/gui_test_support.h"

namespace halvorn {

namespace {

// Builds a 207 reply whose first response element reports props for href under a 200 propstat. The
// text of more goes in after that response is closed, so it must consist of whole response
// elements. The d and c prefixes are declared on the root, so both props and more can use them.
// Nothing is escaped, so callers pass ready XML.
std::string Found(const std::string& href, const std::string& props, const std::string& more = "") {
  return Answer("207 Multi-Status", "Content-Type: application/xml\r\n",
                "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>" +
                    href + "</d:href><d:propstat><d:prop>" + props +
                    "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" + more +
                    "</d:multistatus>");
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests reach controls through findChild, so a changed object name
// gives a null pointer here rather than a compile error.
class DiscoverTest : public QObject {
  Q_OBJECT

 private slots:
  void FindsABookShowsItsStepsAndHandsItsUrlToTheMainWindow() {
    const std::string principal =
        Found("/", "<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>");
    // Passed as more to Found, so the listing of /p/ holds two responses: /p/ itself, a plain
    // collection, and /p/book/, which also carries the addressbook type. That is why one
    // collection is expected in the results, not two.
    const std::string book =
        "<d:response><d:href>/p/book/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
        "</d:resourcetype><d:displayname>Book</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response>";
    testing::ScriptedServer server(Scripts({
        principal,
        principal,
        Found("/p/", "<c:addressbook-home-set><d:href>/p/</d:href></c:addressbook-home-set>"),
        Answer("200 OK", "DAV: 1, addressbook\r\n"),  // the principal's, and its home set's
        Found("/p/", "<d:resourcetype><d:collection/></d:resourcetype>", book),
        Answer("200 OK", "DAV: 1, 2\r\n"),
    }));
    TMainForm form;
    form.show();
    // The URL is filled in before the action is triggered, because the Discover window is expected
    // to open with the main window's URL already in its own field.
    form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(server.Url("/")));
    form.findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form.findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("discoverURL"))->text(),
             QString::fromStdString(server.Url("/")));
    // The spy must exist before the click, or a Finished signal could go unrecorded. Its wait runs
    // the event loop, and returns false if nothing arrives within 10 seconds.
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->findChild<QPushButton*>(QStringLiteral("btnDiscover"))->click();
    QVERIFY(finished.wait(10000));

    auto* steps = window->findChild<QTreeWidget*>(QStringLiteral("discoverSteps"));
    // A failed QCOMPARE returns from the test, so the count also guards the access to item 7, the
    // last of the eight rows.
    QCOMPARE(steps->topLevelItemCount(), 8);
    // The book's OPTIONS lacks 'addressbook': its verdict says so.
    QVERIFY(steps->topLevelItem(7)->text(2).startsWith(QStringLiteral("failure: DAV header lacks 'addressbook'")));
    // Making a row current fills the exchange pane. Row 1 is the second step, whose request and
    // reply status must both appear there.
    steps->setCurrentItem(steps->topLevelItem(1));
    const QString exchange = window->findChild<QPlainTextEdit*>(QStringLiteral("discoverExchange"))->toPlainText();
    QVERIFY(exchange.contains(QStringLiteral("PROPFIND /.well-known/carddav HTTP/1.")));
    QVERIFY(exchange.contains(QStringLiteral("207 Multi-Status")));

    auto* found = window->findChild<QTreeWidget*>(QStringLiteral("discoverCollections"));
    QCOMPARE(found->topLevelItemCount(), 1);
    // The button acts on the current collection. The server gave only the path /p/book/, but the
    // main window must receive the full URL, resolved against the server's origin.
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
    // The rows differ only in whether Preferences name the CA file. The level is stored as an int
    // to match the cast in the final comparison.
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
    // Preferences hold only the path of this file, so the bundle has to stay in scope until the
    // walk is over.
    const testing::TempFile bundle(testing::PemBundle({&ca}));
    testing::TlsServerOptions options = testing::ServerWith({&leaf});
    options.read_request = true;
    options.connections = 2;  // the certificate step, then the first query
    // A challenge without credentials to answer it ends the walk.
    options.response = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
    testing::TlsServer server(options);
    TWindowPreferences preferences;
    if (preferred) preferences.CAFile = QString::fromStdString(bundle.Path());
    // Saved in both rows and before the walk starts: without a CA file, this writes default
    // preferences over whatever was stored earlier.
    preferences.Save();

    TMainForm form;
    form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(server.Url()));
    form.findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form.findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    window->SetTimeout(2000);  // a step past the server's two connections waits no longer
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->StartDiscovery();
    QVERIFY(finished.wait(20000));
    // Puts default preferences back before the checks below, since a failing check returns at once
    // and would leave the CA path stored for later tests.
    TWindowPreferences().Save();
    const auto& steps = window->Run().Result().Steps;
    // The step is looked up by kind rather than by position, so steps added before it do not break
    // the test.
    const auto certificate = std::find_if(steps.begin(), steps.end(),
                                          [](const TDiscoveryStep& s) { return s.Kind == TStepKind::Certificate; });
    QVERIFY(certificate != steps.end());
    QCOMPARE(int(certificate->Level()), level);
  }

  // The verdict column starts with the worst verdict, the one its icon
  // stands for; the cause of the walk is shown once it ends.
  void VerdictColumnShowsTheWorstVerdictAndTheCauseIsShown() {
    const std::string challenge = Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n");
    testing::ScriptedServer server(Scripts({challenge, challenge}));
    TDiscoverWindow window(nullptr);
    window.SetUrl(QString::fromStdString(server.Url("/")));
    window.findChild<QLineEdit*>(QStringLiteral("discoverUsername"))->setText(QStringLiteral("user"));
    window.findChild<QLineEdit*>(QStringLiteral("discoverPassword"))->setText(QStringLiteral("wrong"));
    QSignalSpy finished(&window.Run(), &TDiscoverRun::Finished);
    window.StartDiscovery();
    QVERIFY(finished.wait(10000));
    auto* steps = window.findChild<QTreeWidget*>(QStringLiteral("discoverSteps"));
    QCOMPARE(steps->topLevelItemCount(), 2);
    // First a warning (Basic over plain http), then the failure.
    QCOMPARE(int(window.Run().Steps()[1].Verdicts.front().Level), int(TVerdictLevel::Warning));
    const QString shown = steps->topLevelItem(1)->text(2);
    QVERIFY2(shown.startsWith(QStringLiteral("failure: the server refused the credentials")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("warning: Basic over plain http")));
    auto* cause = window.findChild<QLabel*>(QStringLiteral("discoverCause"));
    QVERIFY(cause != nullptr);
    QVERIFY2(cause->text().startsWith(QStringLiteral("Most likely cause: the server refused the credentials")),
             qPrintable(cause->text()));
  }

  void EscClosesAnIdleWindow() {
    TDiscoverWindow window(nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The key goes to the URL field, not to the window, so Esc has to work while a child control
    // has the focus. No walk has been started, which makes the window idle.
    QTest::keyClick(window.findChild<QLineEdit*>(QStringLiteral("discoverURL")), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 2000);
  }

  // Long questions in the progress line, two walks: the window stays the size it was given.
  void KeepsItsSizeBetweenWalks() {
    // The path is 152 characters long, enough to make the progress line's text wide.
    const std::string path = "/" + std::string(150, 'a') + "/";
    std::vector<std::string> answers;
    for (int walk = 0; walk < 2; ++walk)
      for (int i = 0; i < 4; ++i) answers.push_back(Answer("404 Not Found"));  // two well-known URIs, the path, "/"
    testing::ScriptedServer server(Scripts(answers));
    TDiscoverWindow window(nullptr);
    window.SetTimeout(2000);
    window.resize(760, 680);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The size is read back once the window is exposed, because the window system may grant
    // something other than the 760 by 680 asked for.
    const QSize given = window.size();
    window.SetUrl(QString::fromStdString(server.Url(path)));
    for (int walk = 0; walk < 2; ++walk) {
      QSignalSpy finished(&window.Run(), &TDiscoverRun::Finished);
      window.StartDiscovery();
      QVERIFY(finished.wait(10000));
      // Lets pending layout and resize events run first, so a late change of size is caught by the
      // comparison.
      QTest::qWait(50);
      QCOMPARE(window.size(), given);
    }
  }

  // Each Alt+letter of the window reaches one control.
  void MnemonicsAreUnique() {
    TDiscoverWindow window(nullptr);
    QStringList texts;
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) texts << b->text();
    // A label's mnemonic moves the focus to its buddy, so labels without one are left out.
    for (const QLabel* l : window.findChildren<QLabel*>())
      if (l->buddy() != nullptr) texts << l->text();
    int marked = 0;
    QCOMPARE(testing::RepeatedMnemonic(texts, marked), QString());
    // The call above counts the marked texts into marked. Checking the count keeps the test from
    // passing merely because no text has a mnemonic.
    QCOMPARE(marked, 5);  // URL, User name, Password, Discover, Use this URL
  }

  void AsksBeforeCredentialsGoToAnotherOrigin() {
    // This server is created first because its port goes into the Location header of the other
    // one. The differing ports alone make the two origins different.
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
    // Returns false for a widget that is not a message box, leaving it unanswered. For the
    // question it keeps the text for the later check and clicks No.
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
    // Waits for the second server before reading what it received. Answering No withholds the
    // credentials but does not stop the redirect: the request still arrives, without an
    // Authorization header.
    other.Wait();
    QVERIFY(other.Received(0).find("Authorization") == std::string::npos);
  }
};

}  // namespace halvorn

// The moc file is included after this because the Q_OBJECT class is defined in a .cpp file, and
// its generated code needs the full class definition above it.
HALVORN_GUI_TEST_MAIN(halvorn::DiscoverTest)
#include "discover_test.moc"
