// The window's everyday paths, each checked by what goes on the wire or into
// a file: a plain GET in one keystroke, the editor's URL field and body file,
// Follow on a redirect, the multistatus tree's hrefs, the server's chain as
// PEM, the hex and decoded views of a body and the View switches kept.
#include <zlib.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include "app/checkflow/check_controller.h"
#include "app/checkflow/exchange_worker.h"
#include "app/checkflow/redirect_follow.h"
#include "app/details/chain_save.h"
#include "app/details/frmExchangeDetails.h"
#include "app/frmBodyView.h"
#include "app/frmCustomQuery.h"
#include "app/frmMainForm.h"
#include "app/frmSSLCertViewer.h"
#include "app/frmUserAuth.h"
#include "app/lineview/line_view.h"
#include "app/memory/credential_store.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TLineList;
using halvorn::TMainForm;
using halvorn::testing::ModalAnswers;
using halvorn::testing::Script;
using halvorn::testing::ScriptedServer;

namespace {

// Looks a widget or action up by its object name, through all levels below parent. A name that is
// not there ends the whole run in qFatal, so callers use the result without a null check; renaming
// an object in a form means renaming it here too.
template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// The transport's own lines after Host, as every request of the window has them.
const std::string kOwnLines =
    "Keep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; Halvorn)\r\n";

// The request line, Host and the transport's own lines, without the blank line that ends a head.
// The caller adds that itself, so further header lines can be put in between, as the PUT test
// does.
std::string Head(const std::string& requestLine, const ScriptedServer& server) {
  return requestLine + "\r\nHost: 127.0.0.1:" + server.Port() + "\r\n" + kOwnLines;
}

// Packs bytes as one gzip stream in a single deflate call, to serve as a coded response body.
std::string Gzip(const std::string& bytes) {
  // The zeroed struct leaves zlib's allocator hooks null, which makes zlib use its own;
  // deflateInit2 reads them, so this must come first.
  z_stream stream{};
  // Window bits of 15 plus 16 ask for a gzip wrapper instead of the zlib one. The hex view test
  // depends on it, as it looks for the gzip signature at the start.
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The output is sized for the worst case up front, so that one call with Z_FINISH can write the
  // whole stream; it is cut to total_out afterwards.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Picks the action named name from the next popup menu (bounded poll).
void ChooseFromNextMenu(const char* name, int triesLeft = 200) {
  // The timer has to be armed before the menu opens, since the callers read the result straight
  // after the signal that opens it. A miss arms a new timer, 200 times at 10 ms, so it gives up
  // after about two seconds. Only the pointer name is captured, so it must outlive the polling;
  // string literals do.
  QTimer::singleShot(10, [name, triesLeft] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
      if (triesLeft > 0) ChooseFromNextMenu(name, triesLeft - 1);
      return;
    }
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    // Without the close, a menu lacking the action would stay open and hold up the test. Closed,
    // it chooses nothing and the caller's comparison fails instead.
    if (action == nullptr) {
      menu->close();
      return;
    }
    // Return acts on the active item, so the action is made active first. Going through the key
    // also means that the action is started by the menu itself, not by a direct trigger.
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  });
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A readable marker instead of an empty array, so that a failed comparison shows that the file
  // was not there rather than that it was empty.
  if (!file.open(QIODevice::ReadOnly)) return "(no file)";
  return file.readAll();
}

const std::string kChallenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dav\"\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";

// An answer with an empty body that closes the connection. The reason phrase is the same for
// whichever status is passed; location goes in as given, relative or absolute.
std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The editor moves the request to another URL; logins are given as asked.
class MovingPrompts : public halvorn::TCheckPrompts {
 public:
  // Set before Prepare; EditRequest puts it into the draft as the new URL.
  std::string movedTo;
  // One entry per login prompt, in order. Its size is both the number of prompts and the source of
  // the next user name, so a test that counts must clear it first.
  std::vector<std::string> origins;
  std::optional<halvorn::TEnteredLogin> AskCredentials(const halvorn::TOrigin& origin,
                                                       const halvorn::TEnteredLogin&) override {
    origins.push_back(origin.Text());
    // The user name tells which prompt it came from: the first since the last clear gives user1,
    // the second user2. That lets a test see which login ended up in the request.
    return halvorn::TEnteredLogin{"user" + std::to_string(origins.size()), "pw", false};
  }
  std::optional<halvorn::TRequestDraft> EditRequest(const halvorn::TRequestDraft& start,
                                                    const halvorn::TUrl&) override {
    // Everything but the URL is kept from the draft handed in, so a changed result can only come
    // from the new URL.
    halvorn::TRequestDraft draft = start;
    draft.UrlText = movedTo;
    return draft;
  }
  void Refuse(const std::string&, const std::string&) override {}
};

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, and again
// for each data row. The helpers sit outside the slots section so that they are not run as tests
// themselves.
class PathsTest : public QObject {
  Q_OBJECT

 private:
  // Replaced by NewForm and emptied by cleanup, so pointers got through Child on it must not be
  // kept across either.
  std::unique_ptr<TMainForm> form_;
  // Lives as long as the test object and is shared by its tests, hence a different file name for
  // each file written.
  QTemporaryDir dir_;

  QLineEdit* UrlField() { return Child<QLineEdit>(form_.get(), "lblEditURL"); }
  QString StatusBarText() { return Child<QStatusBar>(form_.get(), "StatusBar1")->currentMessage(); }
  // The condition is tested before any waiting, so on an idle form this returns true at once. It
  // therefore belongs after the click or key press that starts the work; after ten seconds it
  // returns false.
  bool WaitIdle() {
    return QTest::qWaitFor([this] { return !form_->IsBusy(); }, 10000);
  }
  void NewForm() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // An engine that answers every request with this answer.
  void Answer(std::uint32_t code, TLineList head, std::string body) {
    // The captures are copies because the runner is kept by the form and called after Answer has
    // returned. With a runner set nothing goes on the wire, which is why URLs with port 1 will do;
    // the tests with a real server pass nullptr instead.
    form_->SetQueryRunner([code, head, body](const halvorn::TRequest& request, const halvorn::TRequestCredentials&,
                                             const halvorn::TQueryOptions&) {
      halvorn::TQueryResult result;
      result.Answered = true;
      result.StatusCode = code;
      result.StatusText = "Answer";
      result.HeaderLines = head;
      result.Body = body;
      // The exchange record carries the same head as the result, together with the method and URL
      // actually asked, so views fed from the list of exchanges have one hop to show.
      halvorn::TExchangeRecord record;
      record.Method = request.Method;
      record.Url = request.Url.Text;
      record.ResponseHead = head;
      result.Exchanges = {record};
      return result;
    });
  }

 private slots:
  void init() {
    // Stored window settings and logins held in memory outlive a form. Both are dropped before the
    // form is built, as a view switch or a login left by one test would otherwise change the next.
    halvorn::testing::ForgetWindowState();
    halvorn::TCredentialStore::Shared().ClearRunMemory();
    NewForm();
  }
  void cleanup() {
    // The form goes first, so that whatever it may store on its way out is forgotten as well.
    form_.reset();
    halvorn::testing::ForgetWindowState();
  }

  // No key of the window starts two actions; the new paths have theirs.
  void everyShortcutIsOneActionsOnly() {
    // Maps a key's text to the object name of the action that has it. A second action with the
    // same key fails with both names in the message.
    QHash<QString, QString> owner;
    for (QAction* action : form_->findChildren<QAction*>()) {
      for (const QKeySequence& key : action->shortcuts()) {
        const QString text = key.toString();
        QVERIFY2(!owner.contains(text), qPrintable(text + " is " + owner.value(text) + " and " + action->objectName()));
        owner.insert(text, action->objectName());
      }
    }
    // A key that no action has gives an empty string here, so these lines also fail when a
    // shortcut is dropped, not just when it moves.
    QCOMPARE(owner.value(QStringLiteral("Ctrl+Shift+G")), QStringLiteral("PlainGet"));
    QCOMPARE(owner.value(QStringLiteral("Ctrl+Shift+R")), QStringLiteral("FollowRedirect"));
    QCOMPARE(owner.value(QStringLiteral("Ctrl+Return")), QStringLiteral("RunURLcheck"));
  }

  // Ctrl+Shift+G from the URL field: GET to the URL as typed, nothing else,
  // and Query Type as it was.
  void plainGetInOneKeystroke() {
    ScriptedServer server({Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Close()});
    form_->SetQueryRunner(nullptr);
    auto* type = Child<QComboBox>(form_.get(), "ComboBox1");
    // An index set beforehand and compared at the end, together with the count of 11: the plain
    // GET must neither switch Query Type nor add an entry to it.
    type->setCurrentIndex(9);
    // The escapes and the bare b in the query would show a URL that was decoded, encoded again or
    // tidied up on its way to the request line.
    UrlField()->setText(QString::fromStdString(server.Url("/dav/J%C3%B8rn%20x/?a=1&b")));
    UrlField()->setFocus();
    QTest::keyClick(UrlField(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(WaitIdle());
    server.Wait();
    // The whole request is compared, with the blank line straight after the transport's own lines,
    // so one extra header is enough to fail.
    QCOMPARE(server.Received(0), Head("GET /dav/J%C3%B8rn%20x/?a=1&b HTTP/1.0", server) + "\r\n");
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    QCOMPARE(type->currentIndex(), 9);
    QCOMPARE(type->count(), 11);
  }

  // The editor's URL field fixes a URL without losing the edits; a body file
  // goes byte for byte as it is when Send is pressed, labelled by its name.
  void editorUrlFieldAndBodyFile() {
    ScriptedServer server({Script().Receive().Send("HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n").Close()});
    form_->SetQueryRunner(nullptr);
    const QString path = dir_.filePath(QStringLiteral("card.vcf"));
    // Other content at first: if the editor kept the bytes from the moment the file was picked,
    // the server would get these instead of the card.
    QVERIFY(halvorn::testing::WriteFile(path.toStdString(), "old bytes"));
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The 48 bytes come back as the Content-Length below, and the zero and 0xff show that the body
    // is not treated as text.
    const std::string card = std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:J\xc3\xb8rn\r\n\0\xff\r\nEND:VCARD\r\n", 48);
    const QString target = QString::fromStdString(server.Url("/dav/card.vcf"));
    QString problem, shownType, transportLines;
    bool stayedOpen = false;
    // The handler only collects values, which are checked after it has run: QVERIFY leaves with a
    // bare return, which a lambda returning bool cannot use. It returns false for a window that is
    // not the editor, so just the editor counts as answered.
    ModalAnswers answers({[&](QWidget* modal) {
      auto* editor = qobject_cast<halvorn::TCustomQuery*>(modal);
      if (editor == nullptr) return false;
      Child<QComboBox>(editor, "QuerySelect")->setCurrentText(QStringLiteral("PUT"));
      Child<QComboBox>(editor, "DepthSelect")->setCurrentIndex(3);  // no Depth line
      Child<QPushButton>(editor, "btnAddHeader")->click();
      QTableWidget* table = Child<QTableWidget>(editor, "HeaderTable");
      // The new header is taken to be the last row, so the row must be added before the cells are
      // filled.
      table->item(table->rowCount() - 1, 0)->setText(QStringLiteral("If-None-Match"));
      table->item(table->rowCount() - 1, 1)->setText(QStringLiteral("*"));
      editor->SetBodyFile(path);
      shownType = Child<QLineEdit>(editor, "ContentType")->text();
      // Flattens the table into "Name: value" lines, to check that picking the file also put its
      // Content-Type among the headers and not just in the type field.
      for (int row = 0; row < table->rowCount(); ++row)
        transportLines += table->item(row, 0)->text() + QStringLiteral(": ") + table->item(row, 1)->text() + "\n";
      // A port the reader refuses: the editor says so and stays open.
      Child<QLineEdit>(editor, "EditURL")->setText(QStringLiteral("http://127.0.0.1:99999999/dav/card.vcf"));
      Child<QPushButton>(editor, "btnSend")->click();
      stayedOpen = editor->isVisible();
      problem = Child<QLabel>(editor, "lblProblem")->text();
      Child<QLineEdit>(editor, "EditURL")->setText(target);
      // The file is read when the request goes.
      halvorn::testing::WriteFile(path.toStdString(), card);
      Child<QPushButton>(editor, "btnSend")->click();
      return true;
    }});
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(10);
    // The window starts with a URL where no test server listens. The request can reach the server
    // only if the URL typed in the editor wins.
    UrlField()->setText(QStringLiteral("http://127.0.0.1:1/wrong/"));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    QCOMPARE(answers.Answered(), 1);
    QVERIFY(stayedOpen);
    QVERIFY2(problem.startsWith(QStringLiteral("Not sent: ")) && problem.contains(QStringLiteral("99999999")),
             qPrintable(problem));
    QCOMPARE(shownType, QStringLiteral("text/vcard; charset=utf-8"));
    QVERIFY2(transportLines.contains(QStringLiteral("Content-Type: text/vcard; charset=utf-8\n")),
             qPrintable(transportLines));
    server.Wait();
    // The order counts too: the transport's lines, then the body's type and length, then the
    // header added by hand, and last the body, byte for byte.
    QCOMPARE(server.Received(0), Head("PUT /dav/card.vcf HTTP/1.0", server) +
                                     "Content-Type: text/vcard; charset=utf-8\r\nContent-Length: 48\r\n"
                                     "If-None-Match: *\r\n\r\n" +
                                     card);
    QCOMPARE(UrlField()->text(), target);  // the window says where it went

    // Past the body limit nothing goes, and the editor's words say why.
    form_->SetBodyLimit(47);
    QString caption, text;
    // Two handlers for two windows in turn: the editor, then the message box with the refusal.
    // Answered reaches 2 only when both have come, so a request that went out without a word would
    // fail the wait below.
    ModalAnswers again({[&](QWidget* modal) {
                          auto* editor = qobject_cast<halvorn::TCustomQuery*>(modal);
                          if (editor == nullptr) return false;
                          editor->SetBodyFile(path);
                          Child<QPushButton>(editor, "btnSend")->click();
                          return true;
                        },
                        [&](QWidget* modal) {
                          auto* box = qobject_cast<QMessageBox*>(modal);
                          if (box == nullptr) return false;
                          caption = box->windowTitle();
                          text = box->text();
                          box->button(QMessageBox::Ok)->click();
                          return true;
                        }});
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(QTest::qWaitFor([&] { return again.Answered() == 2; }, 5000));
    QCOMPARE(caption, QStringLiteral("Halvorn: Custom Query"));
    QVERIFY2(text.contains(QStringLiteral("more than the body limit of 47 bytes")), qPrintable(text));
    QVERIFY(!form_->IsBusy());
  }

  // A URL changed in the editor to another origin asks for that origin's
  // login: the first one never goes there. The same origin keeps it.
  void editorUrlToAnotherOriginAsksItsLogin() {
    // The controller is run without a window: scripted prompts stand in for the dialogs, and a
    // store with its own name keeps these logins apart from the shared one.
    halvorn::TExchangeWorker worker;
    MovingPrompts prompts;
    halvorn::TCredentialStore store(QStringLiteral("HalvornPathsTest"));
    halvorn::TCheckController controller(prompts, worker, nullptr, &store);
    const halvorn::TUrl first = halvorn::ReadUrl("http://127.0.0.1:8080/dav/", halvorn::kRequestUrl);
    // Row one moves from port 8080 to 8081, another origin: a second prompt comes and its user2 is
    // what the request carries. Row two changes only the path, so the one prompt is enough and
    // user1 stays.
    for (const auto& [moved, origins, user] : {std::tuple{std::string("http://127.0.0.1:8081/dav/"), 2, "user2"},
                                               std::tuple{std::string("http://127.0.0.1:8080/other/"), 1, "user1"}}) {
      // Cleared so that the second row counts from user1 again. One prompt there also means that
      // the login given for port 8080 in the first row was not remembered.
      prompts.origins.clear();
      prompts.movedTo = moved;
      const halvorn::TPreparedCheck check = controller.Prepare({first, halvorn::kQueryCustom, true});
      QVERIFY(check.Request);
      QCOMPARE(check.Request->Url.Text, moved);
      QCOMPARE(static_cast<int>(prompts.origins.size()), origins);
      QCOMPARE(prompts.origins.back(), halvorn::ReadUrl(moved, halvorn::kRequestUrl).Origin().Text());
      QCOMPARE(check.Credentials.Username, std::string(user));
    }
  }

  // Which answers offer a hop, where it goes, and whether the login may go along.
  void redirectHops_data() {
    // The last three columns tell three outcomes apart: a hop is offered, nothing is offered and
    // nothing said, or the hop is refused with a reason. The middle one has next empty and refused
    // false.
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("next");  // "METHOD URL", or empty when none is offered
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("refused");
    QTest::newRow("302 relative") << "PROPFIND" << 302 << "b/"
                                  << "PROPFIND http://127.0.0.1:8080/dav/a/b/" << true << false;
    QTest::newRow("301 absolute path") << "GET" << 301 << "/x?y=1"
                                       << "GET http://127.0.0.1:8080/x?y=1" << true << false;
    QTest::newRow("307 other port") << "HEAD" << 307 << "http://127.0.0.1:8081/dav/"
                                    << "HEAD http://127.0.0.1:8081/dav/" << false << false;
    // Host and port are the same here; the scheme alone makes it another origin, so the login
    // stays behind.
    QTest::newRow("308 to https") << "OPTIONS" << 308 << "https://127.0.0.1:8080/dav/"
                                  << "OPTIONS https://127.0.0.1:8080/dav/" << false << false;
    // 303 is the one status in this table that changes the method: the PROPFIND goes on as a GET.
    QTest::newRow("303 asks with GET") << "PROPFIND" << 303 << "/answer"
                                       << "GET http://127.0.0.1:8080/answer" << true << false;
    // The method is recognised whatever its case, yet passed on as it was written.
    QTest::newRow("lower-case method") << "get" << 302 << "/x"
                                       << "get http://127.0.0.1:8080/x" << true << false;
    // The redirect is valid but the method is not one to repeat, so there is a refusal to show.
    // The rows for 300, 304 and 200 below differ: there no hop is expected, so no reason is given
    // either.
    QTest::newRow("PUT is not sent again") << "PUT" << 302 << "/x"
                                           << "" << false << true;
    QTest::newRow("DELETE is not sent again") << "DELETE" << 307 << "/x"
                                              << "" << false << true;
    QTest::newRow("POST is not sent again") << "POST" << 303 << "/x"
                                            << "" << false << true;
    QTest::newRow("300 offers no hop") << "GET" << 300 << "/x"
                                       << "" << false << false;
    QTest::newRow("304 offers no hop") << "GET" << 304 << "/x"
                                       << "" << false << false;
    QTest::newRow("200 with a Location") << "GET" << 200 << "/x"
                                         << "" << false << false;
    QTest::newRow("no Location") << "GET" << 302 << ""
                                 << "" << false << false;
    QTest::newRow("another scheme") << "GET" << 302 << "ftp://127.0.0.1/x"
                                    << "" << false << true;
    // The hex escape ends at the y because that is no hex digit. A letter from a to f in its place
    // would be read as part of the byte.
    QTest::newRow("a control byte") << "GET" << 302 << "/x\x01y"
                                    << "" << false << true;
  }
  void redirectHops() {
    QFETCH(QString, method);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, next);
    QFETCH(bool, login);
    QFETCH(bool, refused);
    halvorn::TRequest sent =
        halvorn::BuildRequest(halvorn::TPlainSource{method.toStdString()},
                              halvorn::ReadUrl("http://127.0.0.1:8080/dav/a/", halvorn::kRequestUrl));
    TLineList head = {"HTTP/1.1 " + std::to_string(status) + " X", "Content-Length: 0"};
    // An empty location column means no Location line at all, not a line with an empty value.
    if (!location.isEmpty()) head.push_back("Location: " + location.toStdString());
    const halvorn::TRedirectHop hop = halvorn::NextRedirectHop(sent, static_cast<std::uint32_t>(status), head);
    // The optional request is folded into one string, empty when there is none, so that a single
    // comparison covers whether there is a hop, its method and its URL.
    QCOMPARE(hop.Request ? QString::fromStdString(hop.Request->Method + " " + hop.Request->Url.Text) : QString(), next);
    QCOMPARE(hop.KeepCredentials, login);
    QCOMPARE(!hop.Refusal.empty(), refused);
  }

  // Follow, one hop per press: the request again to the Location, the login
  // with it on the same origin, never to another.
  void followSendsOneHopAndKeepsTheLoginHome() {
    // A second connection to the far server would be the login answering its challenge.
    ScriptedServer far({Script().Receive().Send(kChallenge).Close(),
                        Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n").Close()});
    // Two hops' worth of answers. The first check is challenged and, with the login, sent on to
    // next/; the first Follow is challenged again and, with the login, sent on to the far server.
    // Indices 0 to 3 of Received follow this order.
    ScriptedServer home({
        Script().Receive().Send(kChallenge).Close(),
        Script().Receive().Send(Redirect(302, "next/")).Close(),
        Script().Receive().Send(kChallenge).Close(),
        Script().Receive().Send(Redirect(301, far.Url("/far/"))).Close(),
    });
    form_->SetQueryRunner(nullptr);
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(3);  // PROPFIND allprop, Depth 1
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    ModalAnswers login({[](QWidget* modal) {
      if (qobject_cast<halvorn::TUserAuth*>(modal) == nullptr) return false;
      Child<QLineEdit>(modal, "authUsername")->setText(QStringLiteral("user"));
      Child<QLineEdit>(modal, "authPassword")->setText(QStringLiteral("secret"));
      Child<QPushButton>(modal, "btnOK")->click();
      return true;
    }});
    UrlField()->setText(QString::fromStdString(home.Url("/dav/")));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    auto* follow = Child<QAction>(form_.get(), "FollowRedirect");
    auto* button = Child<QPushButton>(form_.get(), "btnFollow");
    QVERIFY(follow->isEnabled());
    QVERIFY(button->isVisible());
    // The part after the blank line is the PROPFIND body; the 4 skips the two line ends. Both hops
    // are compared with it, as a redirected PROPFIND has to repeat its body, not just its method.
    const std::string first = home.Received(0);
    const std::string body = first.substr(first.find("\r\n\r\n") + 4);
    QVERIFY(!body.empty());

    button->click();
    QVERIFY(WaitIdle());
    QCOMPARE(UrlField()->text(), QString::fromStdString(home.Url("/dav/next/")));
    QVERIFY(follow->isEnabled());  // the next hop waits for the next press
    // Four connections mean that home's script is used up, while the far server must have seen
    // nothing yet: the second redirect was not followed by itself.
    QCOMPARE(home.Connections(), std::size_t{4});
    QVERIFY(far.Received(0).empty());
    const std::string hop = home.Received(2);
    QVERIFY2(hop.starts_with("PROPFIND /dav/next/ HTTP/1.0\r\n"), hop.c_str());
    QVERIFY(hop.find("Depth: 1\r\n") != std::string::npos);
    QVERIFY(hop.ends_with("\r\n\r\n" + body));
    // The login typed once for the first check answers this hop's challenge as well, since next/
    // is on the same origin.
    QVERIFY2(home.Received(3).find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n") != std::string::npos,
             home.Received(3).c_str());

    // Key shortcuts work only in an active window, and the login dialog has been in front since
    // the form was shown.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    UrlField()->setFocus();
    QTest::keyClick(UrlField(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(WaitIdle());
    // The far server's second script is there for a connection the form must not make. The knock
    // comes before Wait, and Received(1) must still be empty below.
    far.Knock();
    far.Wait();
    const std::string away = far.Received(0);
    QVERIFY2(away.starts_with("PROPFIND /far/ HTTP/1.0\r\n"), away.c_str());
    QVERIFY(away.ends_with("\r\n\r\n" + body));
    QVERIFY2(away.find("Authorization") == std::string::npos, away.c_str());
    QVERIFY2(far.Received(1).empty(), far.Received(1).c_str());
    // The challenge from the far server stays as the final answer. A 401 offers no hop, so the
    // action and the button go away again.
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("401"));
    QVERIFY(!follow->isEnabled());
    QVERIFY(!button->isVisible());
    // Counts over both hops: a prompt for the far server, or a second one for home, would make it
    // more than one.
    QCOMPARE(login.Answered(), 1);  // Follow asks nothing
  }

  // A PUT answered with a redirect offers no Follow.
  void noFollowForAMethodThatChanges() {
    // The Location is a good one on the same origin, so the method is the only thing that can stop
    // the Follow.
    Answer(302, {"HTTP/1.1 302 Found", "Location: /elsewhere"}, "");
    ModalAnswers answers({[](QWidget* modal) {
      auto* editor = qobject_cast<halvorn::TCustomQuery*>(modal);
      if (editor == nullptr) return false;
      Child<QComboBox>(editor, "QuerySelect")->setCurrentText(QStringLiteral("PUT"));
      Child<QPushButton>(editor, "btnSend")->click();
      return true;
    }});
    // The last of the 11 entries, the one that opens the editor before anything is sent.
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(10);
    UrlField()->setText(QStringLiteral("http://127.0.0.1:1/a"));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    QCOMPARE(answers.Answered(), 1);
    QVERIFY(!Child<QAction>(form_.get(), "FollowRedirect")->isEnabled());
    QVERIFY(!Child<QPushButton>(form_.get(), "btnFollow")->isVisible());
    // Only the end is compared, as the status bar puts other text before the refusal.
    QVERIFY2(StatusBarText().endsWith(QStringLiteral(
                 " - A redirect of PUT is not followed: only GET, HEAD, OPTIONS and PROPFIND are sent again.")),
             qPrintable(StatusBarText()));
  }

  // The tree's context menu: an href opened as the next URL (read against the
  // URL asked) or copied as the server wrote it.
  void multistatusHrefMenu() {
    // The href is relative and has escapes in it: relative to tell the copied text from the opened
    // URL, escaped to show that neither way decodes it.
    const std::string xml =
        "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>card%20s/J%C3%B8rn.vcf</d:href>"
        "<d:propstat><d:prop><d:getetag>\"1\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "</d:response></d:multistatus>";
    Answer(207, {"HTTP/1.1 207 Multi-Status", "Content-Type: application/xml"}, xml);
    UrlField()->setText(QStringLiteral("http://127.0.0.1:5232/dav/"));
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(3);
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    Child<QAction>(form_.get(), "ExchangeDetails")->trigger();
    // The dialog is looked for below the form first and then among the top-level windows, so the
    // test does not depend on which parent it has.
    auto* details = form_->findChild<halvorn::TExchangeDetails*>();
    if (details == nullptr) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<halvorn::TExchangeDetails*>(w)) details = d;
    }
    QVERIFY(details);
    // The tree is filled after the dialog has opened, so its rows may be counted only once the
    // reading is over.
    QVERIFY(QTest::qWaitFor([&] { return !details->ReadingMultistatus(); }, 5000));
    auto* tree = Child<QTreeView>(details, "treeMultistatus");
    const QAbstractItemModel* rows = tree->model();
    QCOMPARE(rows->rowCount(), 1);
    tree->expandAll();
    // The first row three levels down, innermost call first. The menu is opened on this nested row
    // to show that it finds the href of the response the row belongs to.
    const QModelIndex property = rows->index(0, 0, rows->index(0, 0, rows->index(0, 0)));
    QVERIFY(property.isValid());
    // visualRect gives an empty rectangle for a row under a closed parent, hence expandAll before
    // it; the scroll brings the row into the visible part.
    tree->scrollTo(property);
    const QPoint onProperty = tree->visualRect(property).center();

    // A known text in the clipboard first, so that something left there earlier cannot pass for
    // the copied href.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ChooseFromNextMenu("CopyHref");
    // The signal is emitted directly, with the position in the viewport's coordinates that
    // visualRect gives, so no right click has to be simulated.
    emit tree->customContextMenuRequested(onProperty);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("card%20s/J%C3%B8rn.vcf"));

    ChooseFromNextMenu("OpenHref");
    emit tree->customContextMenuRequested(tree->visualRect(rows->index(0, 0)).center());
    // The href read against the URL asked: /dav/ plus card%20s/J%C3%B8rn.vcf, with the escapes
    // left as the server wrote them.
    QCOMPARE(UrlField()->text(), QStringLiteral("http://127.0.0.1:5232/dav/card%20s/J%C3%B8rn.vcf"));
    details->close();
    // Deleted at once: the test of the saved chain searches the top-level windows for such a
    // dialog and could pick up one left over.
    delete details;
  }

  // Exchange Details and the certificate viewer save what the server sent,
  // its own certificate first, as PEM.
  void serverChainSavedAsPem() {
    using halvorn::testing::CertSpec;
    const halvorn::testing::TestCert ca =
        halvorn::testing::MakeCert(CertSpec{.subject = {{"CN", "Halvorn Test CA"}}, .is_ca = true, .serial = 7});
    CertSpec leafSpec;
    leafSpec.ip_names = {"127.0.0.1"};
    leafSpec.serial = 8;
    const halvorn::testing::TestCert leaf = halvorn::testing::MakeCert(leafSpec, &ca);
    // The expected file, built from the same certificates in the order the server sends them, leaf
    // before CA. Both saved files are compared with it byte for byte.
    const QByteArray pem = QByteArray::fromStdString(halvorn::testing::PemBundle({&leaf, &ca}));

    halvorn::testing::TlsServerOptions options;
    options.chain = {&leaf, &ca};
    options.response = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    halvorn::testing::TlsServer server(options);
    form_->SetQueryRunner(nullptr);
    UrlField()->setText(QString::fromStdString(server.Url()));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    server.Wait();
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    Child<QAction>(form_.get(), "ExchangeDetails")->trigger();
    halvorn::TExchangeDetails* details = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<halvorn::TExchangeDetails*>(w)) details = d;
    QVERIFY(details);
    auto* save = Child<QPushButton>(details, "btnSaveChain");
    QVERIFY(save->isEnabled());
    const QString fromDetails = dir_.filePath(QStringLiteral("details-chain.pem"));
    QWidget* askedBy = nullptr;
    // Takes the place of the file dialog and notes which window asked. It is set outside the form,
    // so it stays in force until it is replaced or reset.
    halvorn::SetChainPathChooser([&](QWidget* owner) {
      askedBy = owner;
      return fromDetails;
    });
    save->click();
    QCOMPARE(askedBy, static_cast<QWidget*>(details));
    QCOMPARE(ReadAll(fromDetails), pem);
    QVERIFY2(save->toolTip().contains(QStringLiteral("2 certificate(s) saved")), qPrintable(save->toolTip()));
    delete details;

    halvorn::testing::TlsServer check(halvorn::testing::ServerWith({&leaf, &ca}));
    const QString fromViewer = dir_.filePath(QStringLiteral("viewer-chain.pem"));
    halvorn::SetChainPathChooser([&](QWidget*) { return fromViewer; });
    // The viewer is closed only after the save; left open, it would hold up the click that opened
    // it.
    ModalAnswers answers({[](QWidget* modal) {
      auto* viewer = qobject_cast<halvorn::TSSLCertViewer*>(modal);
      if (viewer == nullptr) return false;
      Child<QPushButton>(viewer, "btnSaveChain")->click();
      Child<QPushButton>(viewer, "btnClose")->click();
      return true;
    }});
    UrlField()->setText(QString::fromStdString(check.Url()));
    Child<QPushButton>(form_.get(), "btnCertCheck")->click();
    QVERIFY(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 10000));
    // The chooser holds references to locals of this test, which are gone once it returns, so it
    // must not stay set.
    halvorn::SetChainPathChooser(nullptr);
    QCOMPARE(ReadAll(fromViewer), pem);
  }

  // A gzip body: the decoded view shows what it stands for, the hex view its
  // bytes; the main box keeps them as they came.
  void hexAndDecodedViews() {
    const std::string card = "BEGIN:VCARD\r\nFN:J\xc3\xb8rn\r\nEND:VCARD\r\n";
    const std::string gzip = Gzip(card);
    Answer(200, {"HTTP/1.1 200 OK", "Content-Type: text/vcard", "Content-Encoding: gzip"}, gzip);
    UrlField()->setText(QStringLiteral("http://127.0.0.1:1/card.vcf"));
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    auto* body = Child<halvorn::TLineView>(form_.get(), "memoResponseBody");
    // The main box holds the coded bytes. It is compared again after each view is opened, to show
    // that decoding works on a copy and leaves the box alone.
    QCOMPARE(body->Bytes(), gzip);

    Child<QAction>(form_.get(), "DecodedBody")->trigger();
    auto* view = form_->findChild<halvorn::TBodyView*>();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->Box()->Bytes(), card);
    QCOMPARE(view->windowTitle(), QStringLiteral("Halvorn: Decoded Body"));
    QCOMPARE(body->Bytes(), gzip);

    // The same view window is used again: the pointer found for the decoded body now shows the hex
    // title and dump.
    Child<QAction>(form_.get(), "BodyAsHex")->trigger();
    QCOMPARE(view->windowTitle(), QStringLiteral("Halvorn: Body as Hex"));
    const std::string dump = view->Box()->Bytes();
    // An eight-digit offset, then the bytes: 1f 8b marks gzip and 08 is deflate. The dump is thus
    // of the bytes as received, not of the decoded card.
    QVERIFY2(dump.starts_with("00000000  1f 8b 08 "), dump.c_str());
    // Sixteen bytes to a line, with a line end after the last one too. Adding 15 rounds up: 33
    // bytes would give 48 / 16 = 3 lines.
    QCOMPARE(std::count(dump.begin(), dump.end(), '\n'), static_cast<long>((gzip.size() + 15) / 16));
    QCOMPARE(body->Bytes(), gzip);

    // A body without a coding has nothing to undo: said, no view.
    view->close();
    Answer(200, {"HTTP/1.1 200 OK", "Content-Type: text/plain"}, "plain");
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(WaitIdle());
    Child<QAction>(form_.get(), "DecodedBody")->trigger();
    QVERIFY(!view->isVisible());
    QVERIFY2(StatusBarText().contains(QStringLiteral("no content coding")), qPrintable(StatusBarText()));
  }

  // Wrap Lines, Line Numbers and Formatted Body as the last window left them.
  void viewSwitchesSurviveARestart() {
    // Both values are run through, because one of them is bound to match a switch's default and
    // would pass even if nothing were stored.
    for (const bool on : {true, false}) {
      for (const char* name : {"WrapLines", "LineNumbers", "FormattedBody"}) {
        auto* action = Child<QAction>(form_.get(), name);
        // A trigger flips the switch, so it is used only where the state is not yet the wanted
        // one.
        if (action->isChecked() != on) action->trigger();
      }
      // The old form has to be gone before the new one is built. NewForm alone would build the new
      // one first and destroy the old one only on assignment.
      form_.reset();
      NewForm();
      for (const char* name : {"WrapLines", "LineNumbers", "FormattedBody"})
        QVERIFY2(Child<QAction>(form_.get(), name)->isChecked() == on, name);
      auto* body = Child<halvorn::TLineView>(form_.get(), "memoResponseBody");
      // Beyond the check marks, the boxes themselves must follow the restored switches; Wrap Lines
      // applies to the headers box as well as the body.
      QCOMPARE(body->Wrap(), on);
      QCOMPARE(body->LineNumbers(), on);
      QCOMPARE(Child<halvorn::TLineView>(form_.get(), "memoResponseHeaders")->Wrap(), on);
    }
  }
};

// The test class is declared in a .cpp file, so its moc output is included here at the end, where
// the full class is known.
HALVORN_GUI_TEST_MAIN(PathsTest)
#include "paths_test.moc"
