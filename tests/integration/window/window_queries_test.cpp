// Every query type of the main window against the real servers, started as a
// user starts it: URL, query type, authentication box, Check, dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/checkflow/url_field.h"
#include "app/frmMainForm.h"
#include "tests/integration/query_run.h"
#include "tests/integration/window/window_support.h"

namespace halvorn::integration {
namespace {

using Answer = halvorn::testing::ModalAnswers::Answer;

// What is entered in the credential dialog. Ok has a default, so a login written with two values
// is confirmed with OK; a third value of false presses Cancel instead.
struct TLogin {
  QString User, Password;
  bool Ok = true;  // false: the dialog is cancelled
};

// What the window showed after one Check.
struct TShown {
  // Taken from the controls as text, so the test turns its expected code into a string before
  // comparing.
  QString Code, Text, Headers, Body;
  int Dialogs = 0;
};

// One row of the table in WindowCases(). The rows are written as plain brace lists, so the order
// of the members here is the order of the values there, and a new member in the middle shifts all
// that follow. An empty {} for Login means the authentication box stays off.
struct TWindowCase {
  const char* Name;
  const char* Server;
  QString Url;
  QString Label;                // the ComboBox1 item
  std::optional<TLogin> Login;  // authentication on
  int Code;
  QString Text;
  // One code for each answer of the exchange, in order: {401, 207} is a challenge followed by the
  // accepted retry.
  QList<int> StatusLines;  // codes of the status lines in the header memo
  QStringList HeaderHolds;
  // Pairs of a text and the exact number of times it occurs in the body; 0 demands that it is
  // absent.
  std::vector<std::pair<std::string, std::size_t>> BodyCounts;  // none: the body memo is empty
};

const QString kHead = QStringLiteral("HEAD [HTTP/S]");
const QString kOptions = QStringLiteral("OPTIONS [HTTP/S]");
// Check and the dialog count in the test compare the label with this constant to know that the
// custom-query dialog will open.
const QString kCustom = QStringLiteral("Custom Query...");
const QString kCardProps = QStringLiteral("PROPFIND - Addressbook Properties [CardDAV]");
const QString kCardReport = QStringLiteral("REPORT - Download ALL vCard Data [CardDAV]");

// The depth is an index into the array, so only 0, 1 and 2 are valid, with 2 giving "Infinity":
// Propfind(true, 2) is "PROPFIND - propname, Depth Infinity [WebDAV]".
QString Propfind(bool propName, int depth) {
  const char* depths[] = {"0", "1", "Infinity"};
  return QStringLiteral("PROPFIND - %1, Depth %2 [WebDAV]")
      .arg(QLatin1String(propName ? "propname" : "allprop"), QLatin1String(depths[depth]));
}

// The custom query: PROPFIND, depth 1, asking for one property.
const QString kCustomXml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/></D:prop></D:propfind>");

// The closing tag is part of the text so that a collection is not counted again in its members:
// "/dav/" with both tags does not occur in the href of "/dav/alpha.txt".
std::string Href(const std::string& path) { return "<D:href>" + path + "</D:href>"; }

// The share's listing to a depth (2 stands for infinity here): each entry
// once or not at all, one response each, entity tags named or with values.
std::vector<std::pair<std::string, std::size_t>> ShareListing(int depth, bool propName) {
  // The number is how many levels the entry lies below /dav/, and an entry is expected when its
  // level is not above the depth. Depth 1 takes the first four and expects gamma.txt 0 times;
  // depth 0 takes /dav/ alone.
  const std::pair<std::string, int> share[] = {
      {"/dav/", 0}, {"/dav/alpha.txt", 1}, {"/dav/beta.txt", 1}, {"/dav/sub/", 1}, {"/dav/sub/gamma.txt", 2}};
  std::vector<std::pair<std::string, std::size_t>> counts;
  std::size_t listed = 0;
  for (const auto& [path, level] : share) {
    counts.emplace_back(Href(path), level <= depth ? 1 : 0);
    listed += level <= depth ? 1 : 0;
  }
  // The blank at the end keeps closing tags and longer element names out of the count.
  counts.emplace_back("<D:response ", listed);
  // Asked for names only, the server sends the empty element; asked for values, the one with
  // content. At depth 1, allprop therefore expects "<lp1:getetag>" 4 times and "<lp1:getetag/>" 0
  // times, and propname the reverse.
  counts.emplace_back("<lp1:getetag/>", propName ? listed : 0);
  counts.emplace_back("<lp1:getetag>", propName ? 0 : listed);
  return counts;
}

// Builds the whole table anew on each call from the values of servers.env. Both the data function
// and the test call it and meet only through the row index, so the order must not vary between
// calls.
std::vector<TWindowCase> WindowCases() {
  const TLogin card{ServerValue("card_user"), ServerValue("card_password")};
  const TLogin digest{ServerValue("digest_user"), ServerValue("digest_password")};
  const TLogin light{ServerValue("lighttpd_user"), ServerValue("lighttpd_password")};
  // The right user with a wrong password, so that the refusal comes from the password alone.
  const TLogin lightWrong{light.User, QStringLiteral("light")};
  const std::size_t cards = ServerValue("card_count").toULong();
  const QString dav = ApacheUrl("/dav/");
  const QString multi = QStringLiteral("Multi-Status");
  // Rows with an empty last list demand an empty body memo, as for HEAD. In the vCard report the
  // needles name the first and the last card; the last number is padded to four digits, so a count
  // of 25 would look for "UID:halvorn-card-0025".
  std::vector<TWindowCase> cases = {
      {"HEAD", "apache", ApacheUrl("/dav/alpha.txt"), kHead, {}, 200, "OK", {200}, {"Content-Length: 6", "ETag: "}, {}},
      {"OPTIONS", "apache", dav, kOptions, {}, 200, "OK", {200}, {"DAV: 1,2", "PROPFIND"}, {}},
      // Over http Basic goes out only as the answer to Radicale's challenge.
      {"CardDAV address book properties",
       "radicale",
       RadicaleBookUrl(),
       kCardProps,
       card,
       207,
       multi,
       {401, 207},
       {},
       {{"<response>", 1}, {"Halvorn test address book", 1}, {"BEGIN:VCARD", 0}}},
      {"CardDAV report of every vCard",
       "radicale",
       RadicaleBookUrl(),
       kCardReport,
       card,
       207,
       multi,
       {401, 207},
       {},
       {{"BEGIN:VCARD", cards},
        {"END:VCARD", cards},
        {"UID:halvorn-card-0001", 1},
        {QStringLiteral("UID:halvorn-card-%1").arg(cards, 4, 10, QLatin1Char('0')).toStdString(), 1}}},
      {"custom PROPFIND, depth 1",
       "apache",
       ApacheUrl("/dav/sub/"),
       kCustom,
       {},
       207,
       multi,
       {207},
       {},
       {{Href("/dav/sub/"), 1},
        {Href("/dav/sub/gamma.txt"), 1},
        {"<lp1:getcontentlength>6</lp1:getcontentlength>", 1},
        {"getetag", 0}}},
      // Digest: the 401 with its challenge, then the retry's answer, which is
      // the outcome (a second 401 refuses the credentials).
      {"Digest, HEAD",
       "apache",
       ApacheUrl("/private/secret.txt"),
       kHead,
       digest,
       200,
       "OK",
       {401, 200},
       {"WWW-Authenticate: Digest "},
       {}},
      {"Digest, PROPFIND depth 1",
       "apache",
       ApacheUrl("/private/"),
       Propfind(false, 1),
       digest,
       207,
       multi,
       {401, 207},
       {},
       {{Href("/private/secret.txt"), 1}, {"<D:response ", 2}}},
      {"Digest, wrong password",
       "apache",
       ApacheUrl("/private/"),
       Propfind(false, 1),
       TLogin{digest.User, QStringLiteral("open")},
       401,
       "Unauthorized",
       {401, 401},
       {"WWW-Authenticate: Digest "},
       {{"<title>401 Unauthorized</title>", 1}, {Href("/private/secret.txt"), 0}}},
      {"Digest, password without its blank",
       "apache",
       ApacheUrl("/private/secret.txt"),
       kHead,
       TLogin{digest.User, QString(digest.Password).remove(QLatin1Char(' '))},
       401,
       "Unauthorized",
       {401, 401},
       {},
       {}},
      // Cancel sends nothing: the earlier results stay and the status bar says so.
      {"Digest, credential dialog cancelled",
       "apache",
       ApacheUrl("/private/secret.txt"),
       kHead,
       TLogin{digest.User, digest.Password, false},
       999,
       "stale",
       {},
       {},
       {}},
      // lighttpd: Digest with MD5 and with SHA-256 (RFC 7616).
      {"lighttpd Digest MD5",
       "lighttpd",
       LighttpdUrl("/md5/secret.txt"),
       kHead,
       light,
       200,
       "OK",
       {401, 200},
       {"algorithm=MD5", "Content-Type: text/plain"},
       {}},
      {"lighttpd Digest MD5, wrong password",
       "lighttpd",
       LighttpdUrl("/md5/secret.txt"),
       kHead,
       lightWrong,
       401,
       "Unauthorized",
       {401, 401},
       {"algorithm=MD5"},
       {}},
      {"lighttpd Digest SHA-256",
       "lighttpd",
       LighttpdUrl("/sha256/secret.txt"),
       kHead,
       light,
       200,
       "OK",
       {401, 200},
       {"algorithm=SHA-256", "Content-Type: text/plain"},
       {}},
      {"lighttpd Digest SHA-256, wrong password",
       "lighttpd",
       LighttpdUrl("/sha256/secret.txt"),
       kHead,
       lightWrong,
       401,
       "Unauthorized",
       {401, 401},
       {"algorithm=SHA-256"},
       {}},
  };
  // Adds six rows, two kinds of PROPFIND at three depths, with the body counts worked out by
  // ShareListing. Rows of one kind share a name and differ in their label.
  for (const bool propName : {false, true}) {
    for (int depth = 0; depth < 3; ++depth) {
      cases.push_back({propName ? "PROPFIND propname" : "PROPFIND allprop",
                       "apache",
                       dav,
                       Propfind(propName, depth),
                       {},
                       207,
                       multi,
                       {207},
                       {},
                       ShareListing(depth, propName)});
    }
  }
  return cases;
}

}  // namespace

// The data function makes one row for each case; the test looks the case up by index, lets Check
// work the window, and compares the TShown it returns. Check puts stale results in the window
// first, so a field left untouched shows up as a wrong value. The second test uses the same Check
// twice, over http and over https, and compares the two outcomes.
class WindowQueriesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> form_;

  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(form_.get(), name); }
  // Reads the memo through its plainText property, so the class of the widget need not be known
  // here.
  QString Memo(const char* name) { return Child<QWidget>(form_.get(), name)->property("plainText").toString(); }

  // Sets the URL, the query type and the authentication box, presses Check
  // and answers the dialogs that follow with the given answers.
  TShown Check(const QString& url, const QString& label, const std::optional<TLogin>& login) {
    auto* combo = Child<QComboBox>(form_.get(), "ComboBox1");
    const int index = combo->findText(label);
    // A label missing from the combo is a mistake in the table or a renamed item, not a server's
    // answer, so the whole run is aborted instead of sending some other query.
    if (index < 0) qFatal("no query type %s", qPrintable(label));
    combo->setCurrentIndex(index);
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(login.has_value());
    Edit("lblEditURL")->setText(url);
    // Stale results: each field must be replaced or cleared by this Check.
    form_->ShowResults(999, "stale", {"Stale: header"}, {"stale body"});

    // One answer for each dialog expected: credentials when there is a login, the custom query
    // when that type is chosen. The test works out the expected number of dialogs by the same two
    // conditions, so a change here needs one there.
    std::vector<Answer> answers;
    if (login) answers.push_back(AnswerCredentials(login->User, login->Password, login->Ok));
    if (label == kCustom)
      answers.push_back(AnswerCustomQuery(QStringLiteral("PROPFIND"), QStringLiteral("1"), kCustomXml));
    // Set up before the click, since a modal dialog opened by the button waits until it is
    // answered.
    halvorn::testing::ModalAnswers dialogs(std::move(answers));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    // Events are processed while waiting, for at most 20 seconds. The result is not used: when the
    // time runs out, Check returns what the window shows then and the comparisons in the test
    // decide.
    QTest::qWaitFor([this] { return !form_->IsBusy(); }, 20000);  // the exchange runs on the window's worker
    return {Edit("lblEditStatusCode")->text(), Edit("lblEditStatusText")->text(), Memo("memoResponseHeaders"),
            Memo("memoResponseBody"), dialogs.Answered()};
  }

 private slots:
  // Runs before each data row, so each case starts with a new form; the wait makes sure the window
  // is on screen before its controls are used.
  void init() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void everyQueryTypeFromTheWindow_data() {
    QTest::addColumn<int>("row");
    const auto cases = WindowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The label is part of the row name because the PROPFIND rows of one kind would otherwise
      // all be called the same.
      QTest::addRow("%s: %s", cases[i].Name, qPrintable(cases[i].Label)) << static_cast<int>(i);
    }
  }
  void everyQueryTypeFromTheWindow() {
    QFETCH(int, row);
    // Copied out of the table, because the vector is a temporary that is gone at the end of this
    // statement.
    const TWindowCase c = WindowCases().at(static_cast<std::size_t>(row));
    // The macro leaves the function it stands in, so it belongs in the test slot itself, and ahead
    // of Check so that nothing is sent to a server that was not started.
    REQUIRE_SERVER(c.Server);
    const TShown shown = Check(c.Url, c.Label, c.Login);

    QCOMPARE(shown.Code, QString::number(c.Code));
    QCOMPARE(shown.Text, c.Text);
    // After Cancel the stale header and body are still in the memos, as they should be, so the
    // checks further down would fail; the case ends here. Its row expects 999 and "stale", the
    // values Check put in.
    if (c.Login && !c.Login->Ok) {
      QCOMPARE(shown.Dialogs, 1);
      QCOMPARE(Child<QStatusBar>(form_.get(), "StatusBar1")->currentMessage(), QStringLiteral("Cancelled"));
      return;
    }
    // A HEAD with Digest expects 1 dialog, the custom query without a login 1, a plain OPTIONS 0.
    // A second password prompt after a refusal would be noticed here.
    QCOMPARE(shown.Dialogs, (c.Login ? 1 : 0) + (c.Label == kCustom ? 1 : 0));
    QCOMPARE(StatusLineCodes(shown.Headers), c.StatusLines);
    QVERIFY(!shown.Headers.contains(QStringLiteral("Stale")));
    for (const QString& text : c.HeaderHolds) QVERIFY2(shown.Headers.contains(text), qPrintable(text));
    // Also proves that the "stale body" text was cleared when the answer brought no body.
    if (c.BodyCounts.empty()) QCOMPARE(shown.Body, QString());
    const std::string body = shown.Body.toStdString();
    for (const auto& [needle, count] : c.BodyCounts) {
      const std::size_t found = CountOf(body, needle);
      // On a failure the message gives the text looked for, both counts and the first 600
      // characters of the body, enough to see what kind of answer came.
      QVERIFY2(found == count, qPrintable(QStringLiteral("%1: %2 times, expected %3; body begins:\n%4")
                                              .arg(QString::fromStdString(needle))
                                              .arg(found)
                                              .arg(count)
                                              .arg(shown.Body.left(600))));
    }
  }

  // Only the status code is given for each row; headers and body need no expected values, as the
  // two exchanges are held against each other.
  void httpsAnswersAsHttp_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("digest");
    QTest::addColumn<int>("code");
    QTest::newRow("OPTIONS") << kOptions << "/dav/" << false << 200;
    QTest::newRow("PROPFIND allprop, depth 1") << Propfind(false, 1) << "/dav/" << false << 207;
    QTest::newRow("PROPFIND propname, depth infinity") << Propfind(true, 2) << "/dav/" << false << 207;
    QTest::newRow("custom PROPFIND") << kCustom << "/dav/sub/" << false << 207;
    QTest::newRow("PROPFIND with Digest") << Propfind(false, 1) << "/private/" << true << 207;
  }
  void httpsAnswersAsHttp() {
    QFETCH(QString, label);
    QFETCH(QString, path);
    QFETCH(bool, digest);
    QFETCH(int, code);
    REQUIRE_SERVER("apache");
    std::optional<TLogin> login;
    // Without Digest the login stays empty, which keeps the authentication box off and queues no
    // answer for a credential dialog.
    if (digest) login = TLogin{ServerValue("digest_user"), ServerValue("digest_password")};
    const TShown plain = Check(ApacheUrl(path.toStdString()), label, login);
    const TShown secure = Check(ApacheTlsUrl(path.toStdString()), label, login);
    // The https code is held against the table and the http code against the https one, so both
    // have to match the expected value.
    QCOMPARE(secure.Code, QString::number(code));
    QCOMPARE(plain.Code, secure.Code);
    QCOMPARE(plain.Text, secure.Text);
    QCOMPARE(StatusLineCodes(secure.Headers), StatusLineCodes(plain.Headers));
    // With Digest there are two status lines, the 401 with the challenge and the final 207;
    // otherwise there is one.
    QCOMPARE(StatusLineCodes(secure.Headers).size(), digest ? 2 : 1);
    // The bodies must match to the last character, which also means that no scheme or port may
    // appear in the hrefs.
    QCOMPARE(secure.Body, plain.Body);
    // Two empty or equally wrong bodies would pass the comparison above, so a 207 must also
    // contain a multistatus element.
    if (code == 207) QVERIFY(secure.Body.contains(QStringLiteral("<D:multistatus")));
  }
};

// Needs the application object that window_main.cpp creates first; the return value is 0 when all
// rows pass and is added to the exit code there.
int RunWindowQueriesTest(int argc, char** argv) {
  WindowQueriesTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace halvorn::integration

#include "window_queries_test.moc"
