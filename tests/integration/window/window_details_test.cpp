// Exchange details against the real servers: the multistatus tree of the
// Apache share and of Radicale's address book, the formatted body, and the
// copied curl command getting the same status from Apache.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/checkflow/url_field.h"
#include "app/frmMainForm.h"
#include "tests/integration/window/window_support.h"

namespace halvorn::integration {
namespace {

// Makes the exact text of a ComboBox1 item, since Check finds the query type by comparing the
// whole text: false and "1" give "PROPFIND - allprop, Depth 1 [WebDAV]". The depth goes in as
// written, so infinity has to be passed as "Infinity".
QString Propfind(bool propName, const char* depth) {
  return QStringLiteral("PROPFIND - %1, Depth %2 [WebDAV]")
      .arg(QLatin1String(propName ? "propname" : "allprop"), QLatin1String(depth));
}
const QString kCardReport = QStringLiteral("REPORT - Download ALL vCard Data [CardDAV]");

}  // namespace

// Each test sends one request through Check, which returns once the form is idle, and then reads
// the outcome from the form's controls or from the details window. Work that goes on after the
// exchange, such as filling the tree or formatting the body, is waited for in the tests themselves
// with QTRY macros.
class WindowDetailsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> form_;

  void Check(const QString& url, const QString& label, const std::optional<std::pair<QString, QString>>& login) {
    auto* combo = Child<QComboBox>(form_.get(), "ComboBox1");
    combo->setCurrentIndex(combo->findText(label));
    // findText gives -1 for a label the combo does not have; comparing the text stops Check here,
    // before a request of the wrong type goes out.
    QVERIFY(combo->currentText() == label);
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(login.has_value());
    Child<QLineEdit>(form_.get(), "lblEditURL")->setText(url);
    std::vector<halvorn::testing::ModalAnswers::Answer> answers;
    if (login) answers.push_back(AnswerCredentials(login->first, login->second));
    // Has to exist before the click: a modal dialog opened by the button would otherwise wait for
    // an answer nobody gives. Without a login the list is empty and the authentication box is off.
    halvorn::testing::ModalAnswers dialogs(std::move(answers));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    // qWaitFor keeps processing events, which the form needs to take in the result; it gives up
    // after 30 seconds and the check fails.
    QVERIFY(QTest::qWaitFor([this] { return !form_->IsBusy(); }, 30000));
  }

  // Triggers the action, then looks through the application's top-level windows by object name.
  // Gives nullptr when no visible window has that name; a hidden one does not count.
  QWidget* OpenDetails() {
    Child<QAction>(form_.get(), "ExchangeDetails")->trigger();
    // A window of its own, not a child of the main window.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == QStringLiteral("TExchangeDetails") && window->isVisible()) return window;
    return nullptr;
  }

  // Reads the text through the plainText property, so it works without knowing the widget's class,
  // and gives the raw or the formatted text, whichever the box holds at that moment.
  QString Body() { return Child<QWidget>(form_.get(), "memoResponseBody")->property("plainText").toString(); }

 private slots:
  void init() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // QtTest calls this after each test function and each data row, so no result or open form is
  // carried into the next one.
  void cleanup() { form_.reset(); }

  // /dav/ holds alpha.txt, beta.txt and sub/ with gamma.txt.
  void apacheShareAsATree_data() {
    QTest::addColumn<QString>("depth");
    QTest::addColumn<int>("hrefs");
    // Depth 1 lists /dav/ itself, alpha.txt, beta.txt and sub/, which makes 4; infinity adds
    // sub/gamma.txt for 5.
    QTest::newRow("depth 1") << "1" << 4;
    QTest::newRow("depth infinity") << "Infinity" << 5;
  }
  void apacheShareAsATree() {
    QFETCH(QString, depth);
    QFETCH(int, hrefs);
    REQUIRE_SERVER("apache");
    Check(ApacheUrl("/dav/"), Propfind(false, qPrintable(depth)), std::nullopt);
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("207"));
    QWidget* details = OpenDetails();
    QVERIFY(details && details->isVisible());
    const QAbstractItemModel* tree = Child<QTreeView>(details, "treeMultistatus")->model();
    QTRY_COMPARE(tree->rowCount(), hrefs);  // read on a thread of its own
    // Hidden, not merely unseen: on a tab not shown the button is never visible.
    QTRY_VERIFY(Child<QPushButton>(details, "btnStopMultistatus")->isHidden());
    // Column 0 holds the href. The list is taken only after the row count is right and the stop
    // button is gone, so it is not a partly read tree.
    QStringList hrefList;
    for (int i = 0; i < tree->rowCount(); ++i) hrefList << tree->index(i, 0).data().toString();
    QVERIFY2(hrefList.filter(QStringLiteral("alpha.txt")).size() == 1, qPrintable(hrefList.join(' ')));
    const QString summary = Child<QLabel>(details, "lblMultistatusSummary")->text();
    // The summary has to open with the same number as the tree has rows, "4 href" or "5 href";
    // what follows is left open.
    QVERIFY2(summary.startsWith(QString::number(hrefs) + QStringLiteral(" href")), qPrintable(summary));
    qInfo("Apache /dav/ depth %s: %s", qPrintable(depth), qPrintable(summary));
  }

  void radicaleReportHasEveryVcard() {
    REQUIRE_SERVER("radicale");
    Check(RadicaleBookUrl(), kCardReport, std::make_pair(ServerValue("card_user"), ServerValue("card_password")));
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("207"));
    QWidget* details = OpenDetails();
    const QAbstractItemModel* tree = Child<QTreeView>(details, "treeMultistatus")->model();
    // The expected number comes from servers.env, so it follows the address book this run was
    // given.
    const int cards = ServerValue("card_count").toInt();
    QTRY_COMPARE(tree->rowCount(), cards);  // read on a thread of its own
    for (int i = 0; i < tree->rowCount(); ++i) {
      const QString card = tree->index(i, 1).data().toString();  // "Person 0011 <person0011@example.org>"
      QVERIFY2(card.startsWith(QStringLiteral("Person ")) && card.endsWith(QStringLiteral("@example.org>")),
               qPrintable(card));
    }
    qInfo("Radicale REPORT: %s", qPrintable(Child<QLabel>(details, "lblMultistatusSummary")->text()));
  }

  void formattedBodyOfARealAnswer() {
    REQUIRE_SERVER("radicale");
    Check(RadicaleBookUrl(), kCardReport, std::make_pair(ServerValue("card_user"), ServerValue("card_password")));
    // Kept from before the switch: it is the measure for the line count below and for the
    // comparison once formatting is off again.
    const QString raw = Body();
    auto* formatted = Child<QAction>(form_.get(), "FormattedBody");
    formatted->trigger();
    auto* box = Child<TLineView>(form_.get(), "memoResponseBody");
    QTRY_COMPARE(box->Syntax(), TSyntax::kXml);  // formatted on a thread of its own
    const QString pretty = Body();
    // Formatting has to add at least 301 line breaks, so an answer passed through nearly unchanged
    // fails.
    QVERIFY(pretty.count(QLatin1Char('\n')) > raw.count(QLatin1Char('\n')) + 300);
    QVERIFY(pretty.contains(QStringLiteral("xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"")));
    // The two checks that follow do not wait, so the raw text must be back by the time trigger()
    // returns.
    formatted->trigger();
    QCOMPARE(Body(), raw);  // off again: the bytes as they came
    QCOMPARE(box->Syntax(), TSyntax::kNone);
  }

  void copiedCommandGetsTheSameStatus() {
    REQUIRE_SERVER("apache");
    const QString user = ServerValue("digest_user");
    const QString password = ServerValue("digest_password");
    Check(ApacheUrl("/private/"), Propfind(false, "1"), std::make_pair(user, password));
    const QString status = Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text();
    QCOMPARE(status, QStringLiteral("207"));
    Child<QAction>(form_.get(), "MenuCopyCommand")->trigger();
    QString command = QGuiApplication::clipboard()->text();
    QVERIFY2(command.startsWith(QStringLiteral("curl ")) && command.contains(QStringLiteral("--digest")),
             qPrintable(command));
    QVERIFY(!command.contains(password));
    // curl would ask for the password; the test gives it on the line.
    const QString userArg = QStringLiteral("--user '%1'").arg(user);
    // Checked before the replacement, because replace() changes nothing and reports nothing when
    // the text is absent, and curl would then stop to ask for a password. The single quotes keep a
    // password with a blank in one shell word.
    QVERIFY(command.contains(userArg));
    command.replace(userArg, QStringLiteral("--user '%1:%2'").arg(user, password));
    QProcess curl;
    curl.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), command + QStringLiteral(" -s -o /dev/null -w '%{http_code}'")});
    QVERIFY(curl.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(curl.readAllStandardOutput()), status);
  }
};

// Called from window_main.cpp, which owns the application object and adds this return value, 0
// when all tests pass, to those of the other test classes.
int RunWindowDetailsTest(int argc, char** argv) {
  WindowDetailsTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace halvorn::integration

#include "window_details_test.moc"
