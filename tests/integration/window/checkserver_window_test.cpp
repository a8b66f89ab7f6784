// The Check Server window against Apache's writable share: opened from the
// Tools menu, it fills a tree of groups with the count of each verdict as
// the checks end; Cancel (Esc), closing the window and closing the main
// window in the middle of a write run each leave no scratch collection;
// a scratch collection left behind is said, and brings the closed window
// back; the write box is unticked on every opening and never kept; a check's
// exchanges show as Exchange Details shows them; the report is saved as
// text, JSON and JUnit XML; the run goes into the history as one group.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/checkserver/check_server_run.h"
#include "app/checkserver/frmCheckServer.h"
#include "app/frmMainForm.h"
#include "app/history/history_book.h"
#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "format/report_pieces.h"
#include "http/url.h"
#include "query/query.h"
#include "tests/integration/window/window_support.h"

namespace halvorn::integration {

namespace {

TQueryResult Send(const std::string& method, const std::string& url, TLineList lines = {}) {
  return RunRequest(BuildRequest(TStoredRequest{method, std::move(lines), {}, "1.1"}, ReadUrl(url, kRequestUrl)), {});
}

// A collection of this test's own in Apache's writable share, so that the
// runs here and the share's other tests, which run at the same time, never
// see each other's scratch collections; the share's snapshots leave out
// names that start with "written-".
std::string& ShareUrl() {
  static std::string url;
  return url;
}

std::string Share() {
  std::string& url = ShareUrl();
  if (url.empty()) {
    url = ApacheUrl("/dav-rw/written-check-window-").toStdString() + std::to_string(::getpid()) + "/";
    const std::uint32_t made = Send("MKCOL", url).StatusCode;
    if (made != 201) qWarning("MKCOL %s answered %u", url.c_str(), made);
  }
  return url;
}

// The members of the share that a run made: none once its cleanup is done.
QStringList ScratchCollections() {
  const TQueryResult listing = Send("PROPFIND", Share(), {"Depth: 1"});
  if (listing.StatusCode != 207) return {QStringLiteral("the share's listing failed")};
  QStringList found;
  for (const TPropfindResponse& r : ReadMultistatus(listing.Body).Responses)
    if (r.Href.find("halvorn-check-") != std::string::npos) found << QString::fromStdString(r.Href);
  return found;
}

// Holds the run at its first write inside the scratch collection until
// released, so that a test acts in the middle of a write run for sure.
struct TPause {
  std::atomic<bool> Reached{false};
  std::atomic<bool> Released{false};
  // The cleanup's DELETE waits a little: what does not wait for it misses it.
  std::atomic<bool> SlowDeletes{false};

  TCheckSender Sender() {
    return [this](TRequest request, const TQueryOptions& options) {
      if (request.Method == "DELETE" && SlowDeletes) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (request.Method == "PUT" && request.Url.Text.find("halvorn-check-") != std::string::npos &&
          !Reached.exchange(true))
        for (int i = 0; i < 2000 && !Released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return RunRequest(std::move(request), {}, options);
    };
  }
};

// The number of each verdict among a group's rows, read from their verdict column.
QString CountsOfRows(const QTreeWidgetItem* group) {
  int ok = 0, warning = 0, failure = 0, na = 0;
  for (int i = 0; i < group->childCount(); ++i) {
    const QString verdict = group->child(i)->text(2);
    if (verdict.startsWith(QStringLiteral("ok:")))
      ++ok;
    else if (verdict.startsWith(QStringLiteral("WARNING:")))
      ++warning;
    else if (verdict.startsWith(QStringLiteral("FAILURE:")))
      ++failure;
    else if (verdict.startsWith(QStringLiteral("n/a:")))
      ++na;
  }
  return QStringLiteral("%1 ok, %2 warning(s), %3 failure(s), %4 n/a").arg(ok).arg(warning).arg(failure).arg(na);
}

}  // namespace

class CheckServerWindowTest : public QObject {
  Q_OBJECT

  // Opens the window from the main window's Tools menu with the share's URL.
  TCheckServerWindow* Open(TMainForm& form) {
    form.show();
    Child<QLineEdit>(&form, "lblEditURL")->setText(QString::fromStdString(Share()));
    Child<QAction>(&form, "CheckServer")->trigger();
    return form.findChild<TCheckServerWindow*>(QStringLiteral("CheckServerWindow"));
  }

  void PauseAtTheFirstWrite(TCheckServerWindow* window, TPause& pause) {
    window->Run().SetSender(pause.Sender());
    Child<QCheckBox>(window, "checkServerWrite")->setChecked(true);
    Child<QPushButton>(window, "btnCheckServerStart")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pause.Reached, 30000);
  }

  void ExpectCancelledAndClean(const TCheckServerRun& run) {
    const TServerCheckResult& r = run.Result();
    QCOMPARE(r.Failure.Kind, TFailureKind::Cancelled);
    QVERIFY(!r.ScratchUrl.empty());
    QVERIFY(!r.ScratchLeft);
    QCOMPARE(Send("PROPFIND", r.ScratchUrl, {"Depth: 0"}).StatusCode, 404u);
    QCOMPARE(ScratchCollections(), QStringList());
  }

 private slots:
  void init() { REQUIRE_SERVER("apache"); }
  void cleanupTestCase() {
    if (!ShareUrl().empty()) Send("DELETE", ShareUrl());
  }

  void fillsTheTreeWithGroupsAndCountsAndKeepsTheRunInTheHistory() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(Child<QLineEdit>(window, "checkServerURL")->text(), QString::fromStdString(Share()));
    auto* write = Child<QCheckBox>(window, "checkServerWrite");
    QVERIFY(!write->isChecked());
    write->setChecked(true);
    auto* progress = Child<QLabel>(window, "checkServerProgress");
    QStringList seen;
    connect(&window->Run(), &TCheckServerRun::ResultDone, window, [&] { seen << progress->text(); });
    QSignalSpy finished(&window->Run(), &TCheckServerRun::Finished);
    Child<QPushButton>(window, "btnCheckServerStart")->click();
    QVERIFY(window->Run().Running());
    QVERIFY(!write->isEnabled());
    QVERIFY(finished.wait(120000));

    const TServerCheckResult& r = window->Run().Result();
    QVERIFY2(!r.Failure.Failed(), r.Failure.Text.c_str());
    QVERIFY(!r.ScratchUrl.empty());
    QVERIFY(!r.ScratchLeft);
    QCOMPARE(ScratchCollections(), QStringList());

    // One row per group in the catalogue's order, its counts those of its rows.
    auto* tree = Child<QTreeWidget>(window, "checkServerChecks");
    const std::vector<std::string> groups = CheckGroups();
    QCOMPARE(tree->topLevelItemCount(), static_cast<int>(groups.size()));
    int rows = 0;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
      const QTreeWidgetItem* group = tree->topLevelItem(g);
      QCOMPARE(group->text(0), QString::fromStdString(groups[static_cast<std::size_t>(g)]));
      QCOMPARE(group->text(2), CountsOfRows(group));
      for (int i = 0; i < group->childCount(); ++i)
        QCOMPARE(QString::fromStdString(CheckGroup(group->child(i)->text(0).toStdString())), group->text(0));
      rows += group->childCount();
      // A whole run hides the groups it had nothing for (the address books' on a share).
      QCOMPARE(group->isHidden(), group->childCount() == 0);
    }
    QCOMPARE(rows, static_cast<int>(r.Results.size()));
    QVERIFY(rows > 0);
    // The write checks ran and passed on Apache, in the scratch collection.
    const auto inScratch = [&](const TCheckResult& c) {
      return std::ranges::any_of(
          c.Exchanges, [&](const TExchangeRecord& e) { return e.Url.starts_with(r.ScratchUrl) && e.Method == "PUT"; });
    };
    QVERIFY(std::ranges::any_of(
        r.Results, [&](const TCheckResult& c) { return inScratch(c) && c.Verdict.Level == TVerdictLevel::Ok; }));

    // "check N of M" as the checks end, N rising to the last check that ended.
    QCOMPARE(seen.size(), static_cast<int>(r.Results.size()));
    const QRegularExpression shape(QStringLiteral("^check (\\d+) of (\\d+)$"));
    int last = 0;
    for (const QString& text : seen) {
      const QRegularExpressionMatch m = shape.match(text);
      QVERIFY2(m.hasMatch(), qPrintable(text));
      QCOMPARE(m.captured(2).toInt(), static_cast<int>(CheckCatalogue().size()));
      QVERIFY(m.captured(1).toInt() >= last);
      last = m.captured(1).toInt();
    }
    QCOMPARE(last, window->Run().Reached());
    QVERIFY(last > 1);

    // The outcome says the scratch collection went; the write box is clear again.
    auto* outcome = Child<QLabel>(window, "checkServerOutcome");
    QVERIFY(outcome->isVisible());
    QVERIFY2(outcome->text().contains(QStringLiteral("was removed")), qPrintable(outcome->text()));
    QVERIFY(!write->isChecked());
    QVERIFY(write->isEnabled());

    // A check's exchanges (one that made several), as Exchange Details shows them.
    const QTreeWidgetItem* first = nullptr;
    for (int g = 0; g < tree->topLevelItemCount() && first == nullptr; ++g)
      for (int i = 0; i < tree->topLevelItem(g)->childCount() && first == nullptr; ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(g)->child(i);
        if (r.Results[static_cast<std::size_t>(row->data(0, Qt::UserRole).toInt())].Exchanges.size() > 1) first = row;
      }
    QVERIFY(first != nullptr);
    tree->setCurrentItem(const_cast<QTreeWidgetItem*>(first));
    const TCheckResult& shown = r.Results[static_cast<std::size_t>(first->data(0, Qt::UserRole).toInt())];
    QCOMPARE(first->text(0), QString::fromStdString(shown.Id));
    QVERIFY(shown.Exchanges.size() > 1);
    const QString request = Child<QPlainTextEdit>(window, "memoRequest")->toPlainText();
    QVERIFY2(request.contains(QString::fromStdString(shown.Exchanges.front().Method + " ")), qPrintable(request));
    // Each exchange of a check is a request of its own, never called a retry.
    QVERIFY2(request.startsWith(QStringLiteral("== Exchange 1: ")), qPrintable(request));
    QVERIFY(request.contains(QStringLiteral("== Exchange 2: ")));
    QVERIFY(!request.contains(QStringLiteral("== Retry")));
    QVERIFY(Child<QWidget>(window, "checkServerDetails")->isVisible());

    // The whole run is one group of the history, with every check's exchanges.
    std::size_t exchanges = 0;
    for (const TCheckResult& c : r.Results) exchanges += c.Exchanges.size();
    std::set<std::uint64_t> runGroups;
    std::size_t entries = 0;
    for (const THistoryEntry& e : form.History().Store().Entries())
      if (e.GroupLabel.starts_with("Check Server ")) {
        runGroups.insert(e.Group);
        ++entries;
        QCOMPARE(QString::fromStdString(e.GroupLabel),
                 QStringLiteral("Check Server http://127.0.0.1:") + ServerValue("apache_http_port"));
      }
    QCOMPARE(runGroups.size(), std::size_t{1});
    QCOMPARE(entries, std::min<std::size_t>(exchanges, 500));
  }

  void escCancelsInTheMiddleOfAWriteRunAndTheScratchCollectionGoes() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    TPause pause;
    QSignalSpy finished(&window->Run(), &TCheckServerRun::Finished);
    PauseAtTheFirstWrite(window, pause);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->Run().Cancelling());
    QVERIFY(window->isVisible());  // Esc cancels a run; it closes only an idle window
    pause.Released = true;
    QVERIFY(finished.wait(60000));
    ExpectCancelledAndClean(window->Run());
    QVERIFY(Child<QLabel>(window, "checkServerOutcome")->text().contains(QStringLiteral("was removed")));
    QVERIFY(!Child<QCheckBox>(window, "checkServerWrite")->isChecked());
  }

  void closingTheWindowInTheMiddleOfAWriteRunLetsTheCleanupFinish() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    TPause pause;
    QSignalSpy finished(&window->Run(), &TCheckServerRun::Finished);
    PauseAtTheFirstWrite(window, pause);
    window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(window->Run().Cancelling());
    pause.Released = true;
    QVERIFY(finished.wait(60000));
    ExpectCancelledAndClean(window->Run());
  }

  void closingTheMainWindowInTheMiddleOfAWriteRunWaitsForTheCleanup() {
    auto form = std::make_unique<TMainForm>();
    TCheckServerWindow* window = Open(*form);
    TPause pause;
    PauseAtTheFirstWrite(window, pause);
    QVERIFY(ScratchCollections().size() == 1);
    pause.SlowDeletes = true;
    pause.Released = true;
    form.reset();  // the window and its run go with it
    QCOMPARE(ScratchCollections(), QStringList());
  }

  void aScratchCollectionLeftBehindIsSaidAndTheClosedWindowComesBack() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    TPause pause;
    // The cleanup's DELETE of the scratch collection itself goes out as a
    // PROPFIND, as if the server refused it: the collection stays.
    const TCheckSender paused = pause.Sender();
    const QRegularExpression root(QStringLiteral("/halvorn-check-[0-9a-f]+/$"));
    window->Run().SetSender([&](TRequest request, const TQueryOptions& options) {
      if (request.Method == "DELETE" && root.match(QString::fromStdString(request.Url.Text)).hasMatch()) {
        request.Method = "PROPFIND";
        request.HeaderLines.push_back("Depth: 0");
      }
      return paused(std::move(request), options);
    });
    QSignalSpy finished(&window->Run(), &TCheckServerRun::Finished);
    Child<QCheckBox>(window, "checkServerWrite")->setChecked(true);
    Child<QPushButton>(window, "btnCheckServerStart")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pause.Reached, 30000);
    window->close();
    pause.Released = true;
    QVERIFY(finished.wait(60000));
    const TServerCheckResult& r = window->Run().Result();
    QVERIFY(r.ScratchLeft);
    QCOMPARE(ScratchCollections().size(), 1);
    QVERIFY(window->isVisible());  // what is left on the server must be seen
    const QString said = Child<QLabel>(window, "checkServerOutcome")->text();
    QVERIFY2(said.contains(
                 QStringLiteral("the scratch collection %1 was left behind").arg(QString::fromStdString(r.ScratchUrl))),
             qPrintable(said));
    QCOMPARE(Send("DELETE", r.ScratchUrl).StatusCode, 204u);
    QCOMPARE(ScratchCollections(), QStringList());
  }

  void theWriteBoxIsUntickedOnEveryOpeningAndNeverKept() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    auto* write = Child<QCheckBox>(window, "checkServerWrite");
    QVERIFY(!write->isChecked());
    write->setChecked(true);
    window->close();
    Child<QAction>(&form, "CheckServer")->trigger();
    QCOMPARE(form.findChild<TCheckServerWindow*>(QStringLiteral("CheckServerWindow")), window);
    QVERIFY(window->isVisible());
    QVERIFY(!write->isChecked());
    write->setChecked(true);
    form.close();  // the settings are written as the window closes
    // Nothing of the box is in any settings file.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDirIterator files(config, {QStringLiteral("*.conf"), QStringLiteral("*.ini")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext() && read < 1000) {
      QFile file(files.next());
      ++read;
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray text = file.readAll();
      QVERIFY2(!text.contains("heckServer") && !text.contains("halvorn-check"), qPrintable(file.fileName()));
    }
    QVERIFY(read > 0);
  }

  void savesTheReportAsTextJsonAndJUnit() {
    TMainForm form;
    TCheckServerWindow* window = Open(form);
    QSignalSpy finished(&window->Run(), &TCheckServerRun::Finished);
    Child<QPushButton>(window, "btnCheckServerStart")->click();  // without writing
    QVERIFY(finished.wait(60000));
    QVERIFY(Child<QPushButton>(window, "btnCheckServerSave")->isEnabled());
    const TServerCheckResult& r = window->Run().Result();
    QVERIFY(!r.Results.empty());
    QVERIFY(r.ScratchUrl.empty());
    QTemporaryDir dir;

    const QString text = dir.filePath(QStringLiteral("report.txt"));
    QCOMPARE(TCheckServerRun::FormatOfFile(text), TCheckReportFormat::Text);
    QCOMPARE(window->Run().SaveReport(text, TCheckReportFormat::Text), QString());
    QFile textFile(text);
    QVERIFY(textFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = textFile.readAll().split('\n');
    for (std::size_t i = 0; i < r.Results.size(); ++i)
      QVERIFY(
          lines[static_cast<int>(i)].startsWith(QByteArray::fromStdString(VerdictMark(r.Results[i].Verdict.Level))));
    QVERIFY(lines[static_cast<int>(r.Results.size()) + 1].startsWith("Summary: "));

    const QString json = dir.filePath(QStringLiteral("report.JSON"));
    QCOMPARE(TCheckServerRun::FormatOfFile(json), TCheckReportFormat::Json);
    QCOMPARE(window->Run().SaveReport(json, TCheckReportFormat::Json), QString());
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonFile.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value(QStringLiteral("checks")).toArray().size(), static_cast<qsizetype>(r.Results.size()));
    QCOMPARE(doc.object().value(QStringLiteral("url")).toString(), QString::fromStdString(Share()));

    const QString junit = dir.filePath(QStringLiteral("report.xml"));
    QCOMPARE(TCheckServerRun::FormatOfFile(junit), TCheckReportFormat::JUnit);
    QCOMPARE(window->Run().SaveReport(junit, TCheckReportFormat::JUnit), QString());
    QFile junitFile(junit);
    QVERIFY(junitFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&junitFile);
    int cases = 0, suites = 0;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement) {
        if (xml.name() == QStringLiteral("testcase")) ++cases;
        if (xml.name() == QStringLiteral("testsuite")) ++suites;
      }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, static_cast<int>(r.Results.size()));
    QVERIFY(suites > 1);

    // Save Report: a name without an ending takes the type chosen and its
    // ending; an ending of its own wins over the type.
    struct TCase {
      const char* Name;
      TCheckReportFormat Chosen;
      const char* Written;
      std::string Starts;
    };
    const std::string firstLine = VerdictMark(r.Results.front().Verdict.Level);
    for (const TCase& c : {TCase{"plain", TCheckReportFormat::Json, "plain.json", "{"},
                           TCase{"ci", TCheckReportFormat::JUnit, "ci.xml", "<?xml"},
                           TCase{"named.txt", TCheckReportFormat::JUnit, "named.txt", firstLine},
                           TCase{"named.log", TCheckReportFormat::Json, "named.log", "{"}}) {
      window->ChooseReportFile = [&](TCheckReportFormat& format) {
        format = c.Chosen;
        return dir.filePath(QString::fromLatin1(c.Name));
      };
      Child<QPushButton>(window, "btnCheckServerSave")->click();
      QFile written(dir.filePath(QString::fromLatin1(c.Written)));
      QVERIFY2(written.open(QIODevice::ReadOnly), c.Written);
      QVERIFY2(written.readAll().startsWith(QByteArray::fromStdString(c.Starts)), c.Written);
      QVERIFY(Child<QLabel>(window, "checkServerProgress")->text().startsWith(QStringLiteral("Report saved to ")));
    }

    // A place that cannot be written is said in words.
    QVERIFY(!window->Run()
                 .SaveReport(dir.filePath(QStringLiteral("no/such/folder/r.txt")), TCheckReportFormat::Text)
                 .isEmpty());
  }
};

}  // namespace halvorn::integration

HALVORN_GUI_TEST_MAIN(halvorn::integration::CheckServerWindowTest)

#include "checkserver_window_test.moc"
