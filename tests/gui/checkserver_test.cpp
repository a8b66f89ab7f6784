// The Check Server window without a server of its own: its place in the
// Tools menu and its keys, the URLs it refuses, the login it takes (the one
// remembered for the URL's origin and no other), and a server that cannot
// be reached. The runs against a real server are in
// tests/integration/window/checkserver_window_test.cpp.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <mutex>

#include "app/checkserver/check_server_run.h"
#include "app/checkserver/frmCheckServer.h"
#include "app/frmMainForm.h"
#include "app/memory/credential_store.h"
#include "http/url.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

namespace halvorn {

class CheckServerTest : public QObject {
  Q_OBJECT

 private slots:
  void opensFromToolsOnAKeyNoOtherCommandUses() {
    TMainForm form;
    auto* action = form.findChild<QAction*>(QStringLiteral("CheckServer"));
    QVERIFY(action != nullptr);
    QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    for (const QAction* other : form.findChildren<QAction*>())
      if (other != action) QVERIFY2(!other->shortcuts().contains(action->shortcut()), qPrintable(other->objectName()));
    auto* tools = form.findChild<QMenu*>(QStringLiteral("MenuTools"));
    QVERIFY(tools != nullptr && tools->actions().contains(action));
    form.show();
    action->trigger();
    auto* window = form.findChild<TCheckServerWindow*>(QStringLiteral("CheckServerWindow"));
    QVERIFY(window != nullptr && window->isVisible());
  }

  // Each Alt+letter of the window reaches one control, those of the Exchange
  // Details part and those shown only at times (Stop, Cancel) included.
  void mnemonicsAreUnique() {
    TCheckServerWindow window(nullptr);
    QStringList texts;
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) texts << b->text();
    for (const QLabel* l : window.findChildren<QLabel*>())
      if (l->buddy() != nullptr) texts << l->text();
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    int marked = 0;
    QCOMPARE(testing::RepeatedMnemonic(texts, marked), QString());
    QVERIFY(marked >= 7);  // URL, User name, Password, the write box, Collection, Start, Save Report
  }

  void refusesAUrlItCannotUse_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("Enter the server's URL.");
    QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1/") << QStringLiteral("Only HTTP and HTTPS");
    QTest::newRow("unreadable") << QStringLiteral("http://127.0.0.1:99999/") << QStringLiteral("Invalid URL");
  }
  void refusesAUrlItCannotUse() {
    QFETCH(QString, url);
    QFETCH(QString, said);
    TCheckServerWindow window(nullptr);
    window.SetUrl(url);
    window.StartCheck();
    QVERIFY(!window.Run().Running());
    const QString progress = window.findChild<QLabel*>(QStringLiteral("checkServerProgress"))->text();
    QVERIFY2(progress.contains(said), qPrintable(progress));
  }

  // A login belongs to one origin: the one kept for this URL's origin is
  // used when no user name is typed, one kept for another origin never.
  void takesTheLoginRememberedForTheUrlsOriginOnly() {
    const std::string port = testing::ClosedPort();
    const std::string url = "http://127.0.0.1:" + port + "/dav/";
    const QString origin = QString::fromStdString(ReadUrl(url, kRequestUrl).Origin().Text());
    const std::string elsewhere = "https://127.0.0.1:" + port + "/dav/";  // the same host and port
    TCredentialStore logins(QStringLiteral("HalvornCheckServerTest"));
    logins.Keep(QString::fromStdString(ReadUrl(elsewhere, kRequestUrl).Origin().Text()), {"other", "secret"}, true);
    {
      TCheckServerRun run(logins);
      QCOMPARE(run.Start({QString::fromStdString(url), {}, {}, false, 2000}), QString());
      QCOMPARE(run.Input().Username, QString());
      QSignalSpy finished(&run, &TCheckServerRun::Finished);
      QVERIFY(finished.wait(20000));
    }
    logins.Keep(origin, {"anna", "pass word"}, true);
    TCheckServerRun run(logins);
    QCOMPARE(run.Start({QString::fromStdString(url), {}, {}, false, 2000}), QString());
    QCOMPARE(run.Input().Username, QStringLiteral("anna"));
    QCOMPARE(run.Input().Password, QStringLiteral("pass word"));
    QSignalSpy finished(&run, &TCheckServerRun::Finished);
    QVERIFY(finished.wait(20000));
    // Typed credentials win over the remembered ones.
    QCOMPARE(run.Start({QString::fromStdString(url), QStringLiteral("bert"), QStringLiteral("pw"), false, 2000}),
             QString());
    QCOMPARE(run.Input().Username, QStringLiteral("bert"));
    QVERIFY(finished.wait(20000));
  }

  // The collections named for the writes reach the run as --scratch-in's
  // do: the run asks for each when it finds no home set to make its own
  // in; without the write box they are not used, and one that is not a
  // URL is refused.
  void passesTheCollectionsToWriteInToTheRun() {
    std::mutex guard;
    std::vector<std::string> asked;
    const auto sender = [&](TRequest request, const TQueryOptions&) {
      TQueryResult a;
      a.Answered = true;
      // The URL an address book whose server makes no collection: the
      // run's writes can go only where the user says.
      const bool listed = request.Method == "PROPFIND" && request.Url.Target == "/dav/";
      if (listed)
        a.Body =
            "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href><D:propstat>"
            "<D:prop><D:resourcetype><D:collection/><C:addressbook xmlns:C=\"urn:ietf:params:xml:ns:carddav\"/>"
            "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
            "</D:propstat></D:response></D:multistatus>";
      a.StatusCode = request.Method == "OPTIONS" ? 200 : listed ? 207 : 404;
      a.HeaderLines = {"HTTP/1.1 " + std::to_string(a.StatusCode) + " X",
                       "Content-Length: " + std::to_string(a.Body.size())};
      if (listed) a.HeaderLines.emplace_back("Content-Type: application/xml");
      if (request.Method == "OPTIONS") a.HeaderLines.emplace_back("DAV: 1, 3, addressbook, calendar-access");
      TExchangeRecord record;
      record.Method = request.Method;
      record.Url = "http://127.0.0.1:9" + request.Url.Target;
      record.ResponseHead = a.HeaderLines;
      a.Exchanges.push_back(record);
      const std::lock_guard lock(guard);
      asked.push_back(request.Method + " " + request.Url.Target);
      return a;
    };
    const QString url = QStringLiteral("http://127.0.0.1:9/dav/");
    const QString named = QStringLiteral(" http://127.0.0.1:9/mine/book/  http://127.0.0.1:9/mine/cal/ ");
    TCredentialStore logins(QStringLiteral("HalvornCheckServerTest"));
    for (const bool write : {true, false}) {
      TCheckServerRun run(logins);
      run.SetSender(sender);
      asked.clear();
      QSignalSpy finished(&run, &TCheckServerRun::Finished);
      QCOMPARE(run.Start({url, {}, {}, write, 2000, named}), QString());
      QVERIFY(finished.wait(20000));
      const std::lock_guard lock(guard);
      for (const char* target : {"PROPFIND /mine/book/", "PROPFIND /mine/cal/"})
        QVERIFY2(std::ranges::count(asked, std::string(target)) == (write ? 1 : 0), target);
    }
    TCheckServerRun run(logins);
    const QString refused = run.Start({url, {}, {}, true, 2000, QStringLiteral("http://127.0.0.1:99999/book/")});
    QVERIFY2(refused.startsWith(QStringLiteral("The collection to write in is not a URL")), qPrintable(refused));
    QVERIFY(!run.Running());
    QVERIFY(run.Start({url, {}, {}, true, 2000, QStringLiteral("ftp://127.0.0.1/book/")})
                .startsWith(QStringLiteral("The collection to write in: ")));
  }

  void aServerThatCannotBeReachedStopsTheRunAndSaysSo() {
    TCheckServerWindow window(nullptr);
    window.SetTimeout(2000);
    window.show();
    window.SetUrl(QString::fromStdString("http://127.0.0.1:" + testing::ClosedPort() + "/dav/"));
    auto* write = window.findChild<QCheckBox*>(QStringLiteral("checkServerWrite"));
    write->setChecked(true);
    QSignalSpy finished(&window.Run(), &TCheckServerRun::Finished);
    window.findChild<QPushButton*>(QStringLiteral("btnCheckServerStart"))->click();
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("btnCheckServerStart"))->isEnabled());
    QVERIFY(finished.wait(20000));
    QVERIFY(window.Run().Result().Failure.Failed());
    QVERIFY(window.Run().Result().ScratchUrl.empty());  // nothing was made
    const QString outcome = window.findChild<QLabel*>(QStringLiteral("checkServerOutcome"))->text();
    QVERIFY2(outcome.startsWith(QStringLiteral("Stopped: ")), qPrintable(outcome));
    QVERIFY(!outcome.contains(QStringLiteral("scratch")));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("checkServerProgress"))
                ->text()
                .startsWith(QStringLiteral("Stopped at check ")));
    QVERIFY(!write->isChecked());
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("btnCheckServerStart"))->isEnabled());
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("btnCheckServerSave"))->isEnabled());
  }
};

}  // namespace halvorn

HALVORN_GUI_TEST_MAIN(halvorn::CheckServerTest)

#include "checkserver_test.moc"
