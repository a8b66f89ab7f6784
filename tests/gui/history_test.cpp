// The history panel against real exchanges with the scripted server: every
// kind of run goes in, the filter, an entry shown as if just run, Send Again
// (asking first for a method that is not safe, the same bytes sent), Delete
// and Clear, the file across restarts, the Preferences switch, no secret in
// the file, Compare and the HAR export.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/details/frmExchangeDetails.h"
#include "app/discover/frmDiscover.h"
#include "app/frmMainForm.h"
#include "app/history/compare_window.h"
#include "app/history/history_book.h"
#include "app/history/history_panel.h"
#include "app/lineview/line_view.h"
#include "app/memory/window_settings.h"
#include "http/auth.h"
#include "query/query.h"
#include "tests/fixtures/scripted_answers.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::Answer;
using halvorn::Base64;
using halvorn::Scripts;
using halvorn::TCompareWindow;
using halvorn::THistoryBook;
using halvorn::THistoryPanel;
using halvorn::TMainForm;
using halvorn::testing::ModalAnswers;
using halvorn::testing::Script;
using halvorn::testing::ScriptedServer;

namespace {

// Wraps finished response elements in one 207 answer. The d prefix is bound here, so what
// Response() builds is only well-formed XML inside this element. Nothing is escaped; callers pass
// ready markup.
std::string Multistatus(const std::string& responses) {
  return Answer("207 Multi-Status", "Content-Type: application/xml\r\n",
                "<d:multistatus xmlns:d=\"DAV:\">" + responses + "</d:multistatus>");
}

// One resource with all its properties in a single propstat of status 200. Both href and props go
// in unescaped, so props has to be complete elements with the d prefix.
std::string Response(const std::string& href, const std::string& props) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// Answers the next modal question box with Yes or No and says what it asked.
ModalAnswers::Answer Reply(QMessageBox::StandardButton button, QString* asked) {
  // The lambda copies the pointer, not the string: the QString behind asked must outlive the
  // ModalAnswers that holds this answer.
  return [button, asked](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A window that is not a message box leaves this answer unused, and ModalAnswers offers it
    // again on the next poll.
    if (box == nullptr) return false;
    // The text is copied before the click, because the click ends the box and its owner may then
    // destroy it.
    if (asked != nullptr) *asked = box->text();
    // QMessageBox::button() gives null for a button the box does not have, so the box asked about
    // must offer the standard button passed in.
    box->button(button)->click();
    return true;
  };
}

}  // namespace

// Each test starts with a fresh form, cleared settings and no history file, drives runs through
// Check() or puts exchanges in with AddQuery(), then reads the panel. Rows count from the newest:
// after runs 1, 2 and 3, row 0 is run 3. The scripted server counts the other way, its first
// request being Received(0).
class HistoryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> form_;

  // The panel belongs to the current form, so it is looked up on each call; a pointer kept across
  // NewForm() would dangle.
  THistoryPanel* Panel() { return form_->HistoryPanel(); }
  QTreeWidget* List() { return Panel()->List(); }
  QString File() { return THistoryBook::HistoryFile(); }
  QString Body() { return form_->findChild<halvorn::TLineView*>(QStringLiteral("memoResponseBody"))->toPlainText(); }
  // Searches the top-level windows of the whole application and returns the first match, or null
  // when no details window exists.
  halvorn::TExchangeDetails* Details() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* details = qobject_cast<halvorn::TExchangeDetails*>(w)) return details;
    return nullptr;
  }

  // Stands for a restart: settings and history file stay, the window is new. A failed wait in here
  // marks the test as failed but returns only from this helper, so the caller still goes on.
  void NewForm() {
    // The old form has to be gone before the next is built. Assigning the new one directly would
    // construct it first, and for a while two forms would use the same history file.
    form_.reset();
    form_ = std::make_unique<TMainForm>();
    form_->SetQueryRunner(nullptr);
    form_->SetExchangeTimeout(10000);
    form_->show();
    form_->findChild<QAction*>(QStringLiteral("ViewHistory"))->trigger();
    // The history file is read in the background; rows looked at before this would lack the
    // entries of the file.
    QTRY_VERIFY(!form_->History().Loading());
  }

  // Runs the query of that catalogue number against the URL and waits for its end.
  bool Check(const std::string& url, int query = 0) {
    // Uses the form as a user would: fill in the URL, choose the query, trigger the action. Index
    // 0 sends HEAD, 1 sends OPTIONS, and 10 opens the request editor, which needs a ModalAnswers
    // set up before the call.
    form_->findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QString::fromStdString(url));
    form_->findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(query);
    // The spy must exist before the trigger, or a run that ends early would go unnoticed.
    QSignalSpy done(form_.get(), &TMainForm::ExchangeFinished);
    form_->findChild<QAction*>(QStringLiteral("RunURLcheck"))->trigger();
    // wait() only sees signals that arrive after it starts, so a signal already counted is checked
    // first. False means that no end came within 10 s.
    return done.count() > 0 || done.wait(10000);
  }

  // The top-level rows' "method URL" as the panel shows them, newest first.
  QStringList Rows() {
    QStringList rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = List()->topLevelItem(i);
      // Rows hidden by the filter are left out, so an index into this list equals the row number
      // Select() takes only while no filter hides anything. trimmed() drops the joining space when
      // a column is empty.
      if (!item->isHidden()) rows << (item->text(1) + QLatin1Char(' ') + item->text(2)).trimmed();
    }
    return rows;
  }

  // Leaves exactly this row selected, which also shows its entry in the form. The row must exist,
  // since topLevelItem() returns null past the end. Tests that need two rows add the second one
  // themselves.
  void Select(int row) {
    List()->clearSelection();
    List()->topLevelItem(row)->setSelected(true);
  }

 private slots:
  // Qt Test calls this before every test function and again for each data row. Settings and file
  // go first because the new form reads them as it starts.
  void init() {
    halvorn::testing::ForgetWindowState();
    QFile::remove(File());
    NewForm();
  }
  // Runs after failed tests too, so no form is left over for the next one.
  void cleanup() { form_.reset(); }

  // A query, a request from the editor and a Discover walk each go in; the
  // walk as one entry that opens on its steps.
  void everyKindOfRunGoesIn() {
    const std::string principal =
        Multistatus(Response("/", "<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>"));
    // The answers are used up in request order: the 200 for the HEAD, one multistatus for the
    // editor's PROPFIND, and the other six for the requests of the Discover walk.
    ScriptedServer server(
        Scripts({Answer("200 OK"), Multistatus(Response("/", "<d:displayname>x</d:displayname>")), principal, principal,
                 Answer("404 Not Found"), Answer("404 Not Found"), Answer("404 Not Found"), Answer("404 Not Found")}));
    QVERIFY(Check(server.Url("/q")));
    // The editor (Custom Query) with its remembered request: Return sends it.
    ModalAnswers editor({[](QWidget* modal) {
      // The depth box tells the editor from other modal windows; without it the answer stays
      // unused and the poll goes on.
      auto* depth = modal->findChild<QComboBox*>(QStringLiteral("DepthSelect"));
      if (depth == nullptr) return false;
      depth->setFocus();
      QTest::keyClick(depth, Qt::Key_Return);
      return true;
    }});
    QVERIFY(Check(server.Url("/e"), 10));
    // Shows that the editor really opened, so the run did not go out without it.
    QCOMPARE(editor.Answered(), 1);

    form_->findChild<QAction*>(QStringLiteral("DiscoverServer"))->trigger();
    auto* window = form_->findChild<halvorn::TDiscoverWindow*>(QStringLiteral("DiscoverWindow"));
    QVERIFY(window != nullptr);
    window->SetUrl(QString::fromStdString(server.Url("/")));
    // Watching starts before the click, so the end of the walk cannot be missed.
    QSignalSpy finished(&window->Run(), &halvorn::TDiscoverRun::Finished);
    window->findChild<QPushButton*>(QStringLiteral("btnDiscover"))->click();
    QVERIFY(finished.wait(10000));
    // The steps of the run are read further down, so closing must leave the window object alive.
    window->close();

    const QStringList rows = Rows();
    // Three runs give three rows, although the walk alone made several exchanges.
    QCOMPARE(rows.size(), 3);
    QVERIFY2(rows[0].startsWith(QStringLiteral("Discover http://127.0.0.1:")), qPrintable(rows[0]));
    QCOMPARE(rows[1], QStringLiteral("PROPFIND ") + QString::fromStdString(server.Url("/e")));
    QCOMPARE(rows[2], QStringLiteral("HEAD ") + QString::fromStdString(server.Url("/q")));
    const QTreeWidgetItem* walk = List()->topLevelItem(0);
    QVERIFY(walk->childCount() >= 2);
    int exchanges = 0;
    // A step can hold any number of exchanges, so the child rows are compared with the sum over
    // the steps and not with the number of steps.
    for (const halvorn::TDiscoveryStep& step : window->Run().Steps()) exchanges += int(step.Exchanges.size());
    QCOMPARE(walk->childCount(), exchanges);
    QCOMPARE(walk->child(0)->text(3), QStringLiteral("207"));  // the steps in order, with their status
    QCOMPARE(List()->topLevelItem(1)->text(3), QStringLiteral("207"));
    QCOMPARE(List()->topLevelItem(2)->text(3), QStringLiteral("200"));
  }

  void filterKeepsTheRowsThatMatch() {
    // Answers go out in order, so /beta is the one that gets the 404.
    ScriptedServer server(Scripts({Answer("200 OK"), Answer("404 Not Found"), Answer("200 OK")}));
    for (const char* path : {"/alpha", "/beta", "/gamma"}) QVERIFY(Check(server.Url(path)));
    // The cases cover the URL (beta), the method in either case (HEAD and head give the same 3
    // rows), the status (404 finds only /beta), no match at all, and an empty filter that brings
    // every row back.
    const struct {
      QString filter;
      int rows;
    } cases[] = {{QStringLiteral("beta"), 1}, {QStringLiteral("HEAD"), 3}, {QStringLiteral("head"), 3},
                 {QStringLiteral("404"), 1},  {QStringLiteral("zzz"), 0},  {QString(), 3}};
    for (const auto& c : cases) {
      Panel()->Filter()->setText(c.filter);
      QVERIFY2(Rows().size() == c.rows, qPrintable(c.filter));
    }
    // The counts above do not say which row is left, so this checks that it is the matching one.
    Panel()->Filter()->setText(QStringLiteral("beta"));
    QVERIFY(Rows().front().endsWith(QStringLiteral("/beta")));
  }

  // The older answer comes back into the boxes and the details.
  void selectingShowsTheEntryAsIfJustRun() {
    ScriptedServer server(
        Scripts({Answer("201 Made", "X-One: 1\r\n", "first body\n"), Answer("200 OK", "X-Two: 2\r\n", "second\n")}));
    QVERIFY(Check(server.Url("/one"), 1));
    QVERIFY(Check(server.Url("/two"), 1));
    form_->findChild<QAction*>(QStringLiteral("ExchangeDetails"))->trigger();
    halvorn::TExchangeDetails* details = Details();
    QVERIFY(details != nullptr);
    // Read afresh on each call, because the text has to change when another entry is selected.
    const auto request = [&] {
      return details->findChild<QPlainTextEdit*>(QStringLiteral("memoRequest"))->toPlainText();
    };
    // Before any selection the details show the latest run. The version is cut after "1." so that
    // either minor version passes.
    QVERIFY(request().contains(QStringLiteral("OPTIONS /two HTTP/1.")));
    // Row 1 is the older run, /one; row 0 is /two.
    Select(1);
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("lblEditStatusCode"))->text(), QStringLiteral("201"));
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("lblEditStatusText"))->text(), QStringLiteral("Made"));
    QVERIFY(form_->findChild<halvorn::TLineView*>(QStringLiteral("memoResponseHeaders"))
                ->toPlainText()
                .contains(QStringLiteral("X-One: 1")));
    QCOMPARE(Body(), QStringLiteral("first body\n"));
    QVERIFY(request().contains(QStringLiteral("OPTIONS /one HTTP/1.")));
    QVERIFY(form_->statusBar()->currentMessage().startsWith(QStringLiteral("From the history: OPTIONS")));
    // Details() searches the whole application, so the window is removed here and no later search
    // can find it.
    delete details;
  }

  // Send Again asks before a PUT (and sends nothing on No), not before a
  // GET, and sends the bytes the first exchange sent.
  void sendAgainAsksForUnsafeMethods_data() {
    // "yes" is the button the test would press, "asks" whether a question must come, "sent"
    // whether a second request goes out. For GET the button is never used, as no box is expected.
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("sent");
    QTest::newRow("GET") << "GET" << true << false << true;
    QTest::newRow("PUT, Yes") << "PUT" << true << true << true;
    QTest::newRow("PUT, No") << "PUT" << false << true << false;
  }
  void sendAgainAsksForUnsafeMethods() {
    QFETCH(QString, method);
    QFETCH(bool, yes);
    QFETCH(bool, asks);
    QFETCH(bool, sent);
    // The first answer goes to the direct run below, the second to Send Again. With "PUT, No" the
    // second is never fetched.
    ScriptedServer server(Scripts({Answer("201 Created"), Answer("204 No Content")}));
    halvorn::TRequest request;
    request.Method = method.toStdString();
    request.Url = halvorn::ReadUrl(server.Url("/doc.txt"), halvorn::kRequestUrl);
    // The repeated header and the CRLF inside the body are what a careless copy would merge or
    // change; both have to come through the history byte for byte.
    request.HeaderLines = {"X-Order: 1", "X-Repeat: a", "X-Repeat: b"};
    if (method == QStringLiteral("PUT")) request.Body = "line one\r\nline two";
    request.Version = "1.1";
    // This run goes past the form, so the history knows nothing of it until AddQuery() puts it in.
    const halvorn::TQueryResult first = halvorn::RunRequest(request, {});
    QCOMPARE(first.StatusCode, 201u);
    form_->History().AddQuery(first.Exchanges, first.Body);
    Select(0);
    QString asked;
    ModalAnswers answers({Reply(yes ? QMessageBox::Yes : QMessageBox::No, &asked)});
    QSignalSpy done(form_.get(), &TMainForm::ExchangeFinished);
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistorySendAgain"))->click();
    // For "PUT, No" the right outcome is that nothing happens, so the wait is a short 300 ms and
    // must time out; the other rows get up to 5 s for the signal.
    QCOMPARE(done.wait(asks && !yes ? 300 : 5000), sent);
    QCOMPARE(answers.Answered(), asks ? 1 : 0);
    if (asks) QVERIFY2(asked.contains(QStringLiteral("not a safe method")), qPrintable(asked));
    // What follows looks at the second exchange, which does not exist after a No.
    if (!sent) return;
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("lblEditStatusCode"))->text(), QStringLiteral("204"));
    server.Wait();
    // Received(0) is the direct run and Received(1) what Send Again sent. Comparing QStrings makes
    // a mismatch print both texts.
    QCOMPARE(QString::fromStdString(server.Received(1)), QString::fromStdString(server.Received(0)));
    QCOMPARE(Rows().size(), 2);  // the new exchange goes in too
  }

  void deleteAndClearRemoveEntries() {
    ScriptedServer server(Scripts({Answer("200 OK"), Answer("200 OK"), Answer("200 OK")}));
    for (const char* path : {"/1", "/2", "/3"}) QVERIFY(Check(server.Url(path)));
    // With /3, /2, /1 from the top, row 1 is the middle run, so the check below also shows that
    // its neighbours keep their order.
    Select(1);
    // No ModalAnswers is active here: Delete is expected to act without a question, unlike Clear.
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryDelete"))->click();
    QCOMPARE(Rows(), QStringList({QStringLiteral("HEAD ") + QString::fromStdString(server.Url("/3")),
                                  QStringLiteral("HEAD ") + QString::fromStdString(server.Url("/1"))}));
    {
      // The block ends this poll before the next ModalAnswers starts, so the two never compete for
      // the same box.
      ModalAnswers no({Reply(QMessageBox::No, nullptr)});
      Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryClear"))->click();
      QCOMPARE(no.Answered(), 1);
      QCOMPARE(Rows().size(), 2);
    }
    ModalAnswers yes({Reply(QMessageBox::Yes, nullptr)});
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryClear"))->click();
    QCOMPARE(yes.Answered(), 1);
    QCOMPARE(Rows().size(), 0);
    NewForm();  // what was removed stays removed
    QCOMPARE(Rows().size(), 0);
  }

  void restartKeepsTheEntries() {
    ScriptedServer server(Scripts({Answer("200 OK", "Content-Type: text/plain\r\n", "kept body\n")}));
    QVERIFY(Check(server.Url("/kept"), 1));
    QTRY_VERIFY(QFile::exists(File()));  // written on a thread of its own
    // The history may be private, so neither group nor others may read it. Mode 0600 leaves the
    // mask empty and passes; 0644 would leave both bits and fail.
    QCOMPARE(QFile::permissions(File()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    NewForm();
    QCOMPARE(Rows(), QStringList{QStringLiteral("OPTIONS ") + QString::fromStdString(server.Url("/kept"))});
    // The form is new and has run nothing, so this body can only come from the file.
    Select(0);
    QCOMPARE(Body(), QStringLiteral("kept body\n"));
  }

  // The file is read on a thread of its own: what comes in meanwhile goes
  // after the entries read, and a save asked for meanwhile loses none of them.
  void entriesAddedWhileLoadingComeAfterTheFile() {
    // The process id in the name keeps test runs at the same time from using each other's file.
    const std::string path =
        QDir::temp()
            .filePath(QStringLiteral("halvorn-book-%1.json").arg(QCoreApplication::applicationPid()))
            .toStdString();
    const auto exchange = [](const std::string& url) {
      halvorn::TExchangeRecord e;
      e.Method = "GET";
      e.Url = url;
      e.RequestHead = "GET / HTTP/1.1\r\n\r\n";
      e.ResponseHead = {"HTTP/1.1 200 OK"};
      return e;
    };
    {
      // Puts three entries in the file, old0 to old2, through a store that is gone before any book
      // opens the path. Save() and Load() return an error text, empty on success.
      halvorn::THistoryStore store(path);
      for (int i = 0; i < 3; ++i) store.Add(exchange("http://127.0.0.1/old" + std::to_string(i)), "");
      QCOMPARE(QString::fromStdString(store.Save()), QString());
    }
    // The second pass begins with the file the first one left: had is 3, then 4, and the file ends
    // with 4, then 5 entries.
    for (const bool saveAtOnce : {false, true}) {
      halvorn::THistoryStore before(path);
      QCOMPARE(QString::fromStdString(before.Load()), QString());
      const std::size_t had = before.Entries().size();
      THistoryBook book(QString::fromStdString(path), true);
      // Checked right after construction, before the event loop runs again: the book must say it
      // is loading and must not show any entry of the file yet.
      QVERIFY(book.Loading());
      QVERIFY(book.Store().Entries().empty());
      book.AddQuery({exchange("http://127.0.0.1/new")}, "");
      if (saveAtOnce) QCOMPARE(book.Save(), QString());  // waits for the reading
      QTRY_VERIFY(!book.Loading());
      const auto& entries = book.Store().Entries();
      QCOMPARE(entries.size(), had + 1);
      QCOMPARE(entries.back().Exchange.Url, std::string("http://127.0.0.1/new"));
      // The new entry came in before the file's ids were known, yet its id must be higher than
      // theirs. With had at 3, entries[2] is the last one read and entries[3] the new one.
      QVERIFY(entries.back().Id > entries[had - 1].Id);
      QCOMPARE(book.Save(), QString());
      // A separate store reads the file back, so the result does not rest on what the book holds
      // in memory. old0 still in front shows that the early save did not overwrite the entries
      // read.
      halvorn::THistoryStore after(path);
      QCOMPARE(QString::fromStdString(after.Load()), QString());
      QCOMPARE(after.Entries().size(), had + 1);
      QCOMPARE(after.Entries().front().Exchange.Url, std::string("http://127.0.0.1/old0"));
    }
    QFile::remove(QString::fromStdString(path));
  }

  // A write that fails on the writer's thread is said in words on the window's.
  void aFailedWriteIsSaid() {
    const QString blocker =
        QDir::temp().filePath(QStringLiteral("halvorn-book-blocker-%1").arg(QCoreApplication::applicationPid()));
    {
      // The block closes the file at once; it only has to exist.
      QFile file(blocker);
      QVERIFY(file.open(QIODevice::WriteOnly));  // a file where the folder would be
    }
    // A path that runs through a regular file cannot be created whatever rights the user has,
    // whereas a read-only folder would not stop an administrator.
    THistoryBook book(blocker + QStringLiteral("/history.json"), true);
    QTRY_VERIFY(!book.Loading());
    // Set up after loading has ended, so a problem reported while reading would not be taken for
    // the failed write.
    QSignalSpy problem(&book, &THistoryBook::Problem);
    halvorn::TExchangeRecord e;
    e.Method = "GET";
    e.Url = "http://127.0.0.1/";
    e.ResponseHead = {"HTTP/1.1 200 OK"};
    book.AddQuery({e}, "");
    QVERIFY(problem.count() > 0 || problem.wait(5000));
    QVERIFY2(problem.first().first().toString().contains(QStringLiteral("cannot be written")),
             qPrintable(problem.first().first().toString()));
    QFile::remove(blocker);
  }

  // Off: the run's history stays in the panel, no file is written, and a
  // file written before goes.
  void preferenceOffWritesNoFile() {
    ScriptedServer server(Scripts({Answer("200 OK"), Answer("200 OK")}));
    QVERIFY(Check(server.Url("/before")));
    // The background write must have happened, or there would be no old file whose removal could
    // be checked.
    QTRY_VERIFY(QFile::exists(File()));
    // The saved preference is for the forms built later; the history of the open form is switched
    // separately through SetOnDisk().
    halvorn::TWindowPreferences preferences = halvorn::TWindowPreferences::Load();
    preferences.HistoryOnDisk = false;
    preferences.Save();
    form_->History().SetOnDisk(false);
    // Checked without waiting: the file has to be gone when SetOnDisk() returns.
    QVERIFY(!QFile::exists(File()));
    NewForm();
    QCOMPARE(Rows().size(), 0);
    QVERIFY(Check(server.Url("/after")));
    QCOMPARE(Rows().size(), 1);
    // Closes the window before NewForm() destroys it, so a save made on closing would also show up
    // as a file below.
    form_->close();
    NewForm();
    QVERIFY(!QFile::exists(File()));
    // The folder may be missing or empty; anything left in it, such as a partly written file,
    // fails the test.
    QVERIFY(!QDir(QFileInfo(File()).absolutePath()).exists() || QDir(QFileInfo(File()).absolutePath()).isEmpty());
  }

  // A run with a URL password, a login asked for, a Set-Cookie answer, and
  // an exchange with Cookie and Proxy-Authorization lines: none of their
  // values reaches the file.
  void theFileHoldsNoSecret() {
    ScriptedServer server(
        Scripts({Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n"),
                 Answer("200 OK", "Set-Cookie: session=SetCookieSecret; Path=/\r\n", "ok\n"), Answer("200 OK")}));
    std::string url = server.Url("/private");
    url.insert(url.find("//") + 2, "alice:UrlSecret@");
    form_->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    // The first answer is a 401, so the login window is expected; its password field identifies
    // it.
    ModalAnswers login({[](QWidget* modal) {
      auto* password = modal->findChild<QLineEdit*>(QStringLiteral("authPassword"));
      if (password == nullptr) return false;
      modal->findChild<QLineEdit*>(QStringLiteral("authUsername"))->setText(QStringLiteral("alice"));
      password->setText(QStringLiteral("DialogSecret"));
      modal->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
      return true;
    }});
    QVERIFY(Check(url));
    QCOMPARE(login.Answered(), 1);
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("lblEditStatusCode"))->text(), QStringLiteral("200"));
    halvorn::TRequest request;
    request.Method = "GET";
    request.Url = halvorn::ReadUrl(server.Url("/c"), halvorn::kRequestUrl);
    request.HeaderLines = {"Cookie: c=CookieSecret", "Proxy-Authorization: Basic " + Base64("p:ProxySecret")};
    const halvorn::TQueryResult other = halvorn::RunRequest(request, {});
    QVERIFY(!other.Exchanges.empty());
    form_->History().AddQuery(other.Exchanges, other.Body);
    // The file is read straight after this with no further wait, so closing has to finish any
    // write still pending.
    form_->close();
    QFile file(File());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("/private"));  // the run is there
    // Basic authentication sends user:password in Base64, so those forms are searched for as well
    // as the plain words.
    for (const std::string& secret : {std::string("UrlSecret"), std::string("DialogSecret"),
                                      Base64("alice:DialogSecret"), std::string("SetCookieSecret"),
                                      std::string("CookieSecret"), Base64("p:ProxySecret"), std::string("ProxySecret")})
      QVERIFY2(!text.contains(QByteArray::fromStdString(secret)), secret.c_str());
    // Nor in a Base64 copy of the bytes.
    QVERIFY(!text.contains(QByteArray::fromStdString(Base64("DialogSecret")).left(12)));
  }

  // Two answers of one URL, the second listing the same resources in
  // another order with another Date: no change. A changed property shows.
  void compareReorderedMultistatusShowsNoChange() {
    const std::string a = Response("/a/", "<d:displayname>A</d:displayname>"),
                      b = Response("/b/", "<d:getetag>\"1\"</d:getetag>");
    const std::string changed = Response("/b/", "<d:getetag>\"2\"</d:getetag>");
    // The second answer only swaps the two resources; the third keeps that order and changes the
    // etag of /b/ from "1" to "2".
    ScriptedServer server(Scripts({Multistatus(a + b), Multistatus(b + a), Multistatus(changed + a)}));
    QVERIFY(Check(server.Url("/dav/"), 2));
    QVERIFY(Check(server.Url("/dav/"), 2));
    Select(0);  // with the answer before it for the same URL
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryCompare"))->click();
    TCompareWindow* compare = Panel()->CompareWindow();
    QVERIFY(compare != nullptr && compare->isVisible());
    QTRY_VERIFY(!compare->Comparing());
    QVERIFY2(!compare->Diff().Changed(), qPrintable(compare->Summary()));
    // The bytes of the two bodies differ in order, so "no change" only counts if they were
    // compared as multistatus.
    QCOMPARE(compare->Diff().Body, halvorn::TBodyComparison::Multistatus);
    QVERIFY(compare->Summary().endsWith(QStringLiteral("No change.")));

    QVERIFY(Check(server.Url("/dav/"), 2));
    Select(0);
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryCompare"))->click();
    // The pointer from the first comparison is used again: a second Compare reuses the window.
    QTRY_VERIFY(!compare->Comparing());
    QVERIFY(compare->Diff().Changed());
    // The third answer against the second: only the etag of /b/ differs, named by namespace and
    // local name with a bar between.
    QCOMPARE(compare->Diff().Properties.size(), std::size_t(1));
    QCOMPARE(compare->Diff().Properties[0].Property, std::string("DAV:|getetag"));
  }

  // Answers over 1 MiB are held for Compare, per href and property; a
  // Compare started before the last one ended supersedes it.
  void compareHeldLargeMultistatusAndSupersede() {
    // Three versions of one listing: in order, reversed by putting each item in front, and in
    // order with only item777 altered.
    std::string forward, backward, changed;
    for (int i = 0; i < 16000; ++i) {
      const std::string r =
          Response("/dav/item" + std::to_string(i), "<d:getetag>\"" + std::to_string(i) + "\"</d:getetag>");
      forward += r;
      backward = r + backward;
      changed += i == 777 ? Response("/dav/item777", "<d:getetag>\"new\"</d:getetag>") : r;
    }
    // Each item takes about 160 bytes, some 2.6 million in all. The check keeps the test above the
    // 1 MiB limit if the markup gets shorter.
    QVERIFY(forward.size() > (1u << 20));
    ScriptedServer server(Scripts({Multistatus(forward), Multistatus(backward), Multistatus(changed)}));
    for (int i = 0; i < 3; ++i) QVERIFY(Check(server.Url("/dav/"), 2));
    const auto compareRows = [this](int a, int b) {
      List()->clearSelection();
      List()->topLevelItem(a)->setSelected(true);
      List()->topLevelItem(b)->setSelected(true);
      Panel()->CompareSelected();
    };
    compareRows(0, 1);  // the last two, held: reordered, one etag changed
    TCompareWindow* compare = Panel()->CompareWindow();
    // Comparing runs in the background, so it must still be going on when CompareSelected()
    // returns.
    QVERIFY(compare != nullptr && compare->Comparing());
    QSignalSpy shown(compare, &TCompareWindow::Shown);
    compareRows(0, 1);  // again before the first is done
    QTRY_VERIFY(!compare->Comparing());
    QTest::qWait(50);  // the first one's result, had it not been dropped
    // Two comparisons were started, but only the later one may be shown.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(compare->Diff().Body, halvorn::TBodyComparison::Multistatus);
    QCOMPARE(compare->Diff().Properties.size(), std::size_t(1));
    QCOMPARE(compare->Diff().Properties[0].Href, std::string("/dav/item777"));
    // The list shows it, on both sides.
    const auto& rows = compare->Rows().Rows();
    // The right side is the newer answer, and the quotes around "new" belong to the etag's value.
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const halvorn::TCompareRow& r) {
      return r.Kind == halvorn::TDiffKind::Changed && r.Left.contains(QStringLiteral("/dav/item777")) &&
             r.Right.endsWith(QStringLiteral("\"new\""));
    }));
    // Only the last two answers of a URL are held: the first is size and hash now.
    compareRows(1, 2);
    QTRY_VERIFY(!compare->Comparing());
    QCOMPARE(compare->Diff().Body, halvorn::TBodyComparison::SizeAndHash);
    QVERIFY2(compare->Summary().contains(QStringLiteral("not both kept in full")), qPrintable(compare->Summary()));
  }

  // The summary counts the header lines that differ, volatile ones aside, in words.
  void compareSummaryCountsTheHeaderLines() {
    const std::pair<int, QString> cases[] = {
        {0, QStringLiteral("No header line changed but volatile ones (dimmed).")},
        {1, QStringLiteral("1 header line differs.")},
        {2, QStringLiteral("2 header lines differ.")},
    };
    for (const auto& [changed, words] : cases) {
      halvorn::TAnswerDiff diff;
      // The Date line differs in every case but is marked volatile, so it must not be counted:
      // with changed at 0 the diff holds one header line and the summary still says that none
      // changed.
      diff.Headers.push_back({halvorn::TDiffKind::Changed, "Date", "Date: a", "Date: b", true});
      for (int i = 0; i < changed; ++i)
        diff.Headers.push_back({halvorn::TDiffKind::Changed, "ETag", "ETag: \"1\"", "ETag: \"2\"", false});
      QVERIFY2(halvorn::CompareSummary(diff).contains(words), qPrintable(halvorn::CompareSummary(diff)));
    }
  }

  // The page: headings, the words, then each difference, stopping at the
  // bound with a count of the rest.
  void compareRowsStopAtTheBound() {
    halvorn::TAnswerDiff diff;
    diff.Body = halvorn::TBodyComparison::Multistatus;
    diff.BodyWords = "Compared per href and property";
    // Five more than the page shows, so exactly five must be left for the closing count.
    for (std::size_t i = 0; i < halvorn::kMostBodyRows + 5; ++i)
      diff.Properties.push_back({halvorn::TDiffKind::Changed, "/h" + std::to_string(i), "DAV:|getetag", "1", "2"});
    const std::vector<halvorn::TCompareRow> rows = halvorn::CompareRows(diff);
    using TStyle = halvorn::TCompareRow::TStyle;
    const auto words = std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.Style == TStyle::Words; });
    QVERIFY(words != rows.end());
    QCOMPARE(words->Left, QStringLiteral("Compared per href and property"));
    QCOMPARE(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.Style == TStyle::Diff; }),
             static_cast<long>(halvorn::kMostBodyRows + 1));  // and the status row
    QCOMPARE(rows.back().Left, QStringLiteral("5 more differences not shown."));
    // The row after the words is the first difference. The stored "DAV:|getetag" is shown as
    // {DAV:}getetag, and the right side carries the second value, 2.
    QCOMPARE(rows[words - rows.begin() + 1].Right, QStringLiteral("/h0 {DAV:}getetag: 2"));
  }

  // Bodies past 16 MiB are compared by size and hash, and the words say so.
  void compareLargeBodiesByHash() {
    const std::string big((16u << 20) + 100, 'x');
    std::string other = big;
    // The length stays the same and one byte changes, so the sizes agree and only the hash can
    // tell the bodies apart.
    other[5] = 'y';
    ScriptedServer server(Scripts({Answer("200 OK", "", big), Answer("200 OK", "", big), Answer("200 OK", "", other)}));
    for (int i = 0; i < 3; ++i) QVERIFY(Check(server.Url("/big"), 1));
    List()->clearSelection();
    // Rows 1 and 2 are the two equal bodies; row 0, the last run, is the one with the changed
    // byte.
    List()->topLevelItem(1)->setSelected(true);
    List()->topLevelItem(2)->setSelected(true);
    Panel()->findChild<QToolButton*>(QStringLiteral("btnHistoryCompare"))->click();
    TCompareWindow* compare = Panel()->CompareWindow();
    QTRY_VERIFY(!compare->Comparing());
    QCOMPARE(compare->Diff().Body, halvorn::TBodyComparison::SizeAndHash);
    QVERIFY(compare->Diff().BodiesSame);
    QVERIFY2(compare->Summary().contains(QStringLiteral("over 16 MiB")), qPrintable(compare->Summary()));
    Select(0);
    List()->topLevelItem(1)->setSelected(true);
    Panel()->CompareSelected();
    QTRY_VERIFY(!compare->Comparing());
    QVERIFY(!compare->Diff().BodiesSame);
    QVERIFY2(compare->Summary().contains(QStringLiteral("hashes differ")), qPrintable(compare->Summary()));
  }

  void harExportOfASelectionAndOfAll() {
    ScriptedServer server(Scripts({Answer("200 OK"), Answer("404 Not Found")}));
    QVERIFY(Check(server.Url("/h1")));
    QVERIFY(Check(server.Url("/h2")));
    const QString path =
        QDir::temp().filePath(QStringLiteral("halvorn-history-test-%1.har").arg(QCoreApplication::applicationPid()));
    // Replaces the file dialog, which would otherwise wait for a user. The lambda refers to the
    // local path, so it must not be called once this test has returned.
    Panel()->ChooseHarFile = [&](const QString&) { return path; };
    // Reads the file again on each call. If it cannot be opened the array is empty, so the size
    // check fails in plain numbers.
    const auto entries = [&] {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) return QJsonArray();
      return QJsonDocument::fromJson(file.readAll())
          .object()[QStringLiteral("log")]
          .toObject()[QStringLiteral("entries")]
          .toArray();
    };
    // Row 1 is the older run, /h1; the URL check below shows that the selected entry was written
    // and not simply the newest.
    Select(1);
    Panel()->ExportHar(false);
    QCOMPARE(entries().size(), 1);
    QCOMPARE(entries()[0].toObject()[QStringLiteral("request")].toObject()[QStringLiteral("url")].toString(),
             QString::fromStdString(server.Url("/h1")));
    Panel()->ExportHar(true);
    // Two and not three: the second export replaces the file and does not add to it.
    QCOMPARE(entries().size(), 2);
    QVERIFY(form_->statusBar()->currentMessage().contains(QStringLiteral("2 exchanges written as HAR")));
    QFile::remove(path);
  }
};

// The test object is created after the application and destroyed before it, so any form it still
// holds goes while Qt is running. The .moc include below is needed because a class with Q_OBJECT
// is defined in this source file.
HALVORN_GUI_TEST_MAIN(HistoryTest)
#include "history_test.moc"
