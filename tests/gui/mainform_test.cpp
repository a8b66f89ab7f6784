// The main window driven as a user drives it: initial state, the URL check
// with its dialogs and results, the copy, help, about and exit commands.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>

#include "app/checkflow/url_field.h"
#include "app/frmAboutBox.h"
#include "app/frmCustomQuery.h"
#include "app/frmHelp.h"
#include "app/frmMainForm.h"
#include "app/frmUserAuth.h"
#include "app/lineview/line_view.h"
#include "app/memory/credential_store.h"
#include "app/memory/window_settings.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::HTTPrequestType;
using halvorn::TLineList;
using halvorn::TMainForm;
using halvorn::testing::ModalAnswers;

namespace {

const QString kSchemeCaption = QStringLiteral("Web Server Connection Error");
const QString kSchemeText = QStringLiteral("Invalid URL specified.\n\nOnly HTTP and HTTPS connections are supported.");

// What the engine was asked to send.
struct SeenRequest {
  halvorn::TRequest request;
  halvorn::TRequestCredentials credentials;
};

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// Answers a message box, keeping its caption and text for the test.
ModalAnswers::Answer AcceptMessage(QString* caption, QString* text) {
  return [caption, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    *caption = box->windowTitle();
    *text = box->text();
    box->button(QMessageBox::Ok)->click();
    return true;
  };
}

enum class Close { OK, Cancel, TitleBar };

struct CredentialStep {
  Close close;
  QString username, password;
  bool remember;
  // What the dialog must open with.
  QString openUser, openPassword;
  bool openTicked;
};

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> form_;
  std::vector<SeenRequest> seen_;
  QUrl openedUrl_;

  TMainForm::TQueryRunner Recorder(std::uint32_t code = 207, std::string text = "Multi-Status") {
    return [this, code, text](const halvorn::TRequest& request, const halvorn::TRequestCredentials& credentials,
                              const halvorn::TQueryOptions&) {
      seen_.push_back({request, credentials});
      halvorn::TQueryResult result;
      result.Answered = true;
      result.StatusCode = code;
      result.StatusText = text;
      result.HeaderLines = {"Server: recorder"};
      result.Body = "<ok/>\n";
      return result;
    };
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(form_.get(), name); }
  halvorn::TLineView* Memo(const char* name) { return Child<halvorn::TLineView>(form_.get(), name); }
  // Presses Check and waits (bounded) until the exchange has ended.
  void Check(const QString& url) {
    Edit("lblEditURL")->setText(url);
    Child<QPushButton>(form_.get(), "btnCheck")->click();
    QVERIFY(QTest::qWaitFor([this] { return !form_->IsBusy(); }, 10000));
  }
  QString StatusBarText() { return Child<QStatusBar>(form_.get(), "StatusBar1")->currentMessage(); }
  // The notice that no keyring keeps logins, when it is open.
  QMessageBox* KeyringNotice() {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == QStringLiteral("KeyringNotice") && window->isVisible())
        return qobject_cast<QMessageBox*>(window);
    return nullptr;
  }

 public slots:
  void OpenUrl(const QUrl& url) { openedUrl_ = url; }

 private slots:
  void init() {
    // No remembered request or window state from an earlier test.
    halvorn::testing::ForgetWindowState();
    halvorn::TCredentialStore::Shared().ClearRunMemory();
    seen_.clear();
    form_ = std::make_unique<TMainForm>();
    form_->SetQueryRunner(Recorder());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void startsEmptyWithEveryControlAndCommand() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Halvorn"));
    for (const char* name : {"lblEditURL", "lblEditStatusCode", "lblEditStatusText"})
      QVERIFY(Edit(name)->text().isEmpty());
    QVERIFY(!Edit("lblEditURL")->isReadOnly());
    QVERIFY(Edit("lblEditStatusCode")->isReadOnly());
    QVERIFY(Edit("lblEditStatusText")->isReadOnly());
    for (const char* name : {"memoResponseHeaders", "memoResponseBody"}) {
      QVERIFY(Memo(name)->toPlainText().isEmpty());
      QVERIFY(Memo(name)->isReadOnly());
      QVERIFY(Memo(name)->property("plainText").isValid());
    }
    QVERIFY(!Child<QCheckBox>(form_.get(), "CheckBox1")->isChecked());
    auto* combo = Child<QComboBox>(form_.get(), "ComboBox1");
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->count(), 11);
    QCOMPARE(combo->currentText(), QStringLiteral("HEAD [HTTP/S]"));
    QCOMPARE(combo->itemText(10), QStringLiteral("Custom Query..."));
    QCOMPARE(StatusBarText(), QStringLiteral("Enter URL to check..."));
    QVERIFY(!Child<QPushButton>(form_.get(), "btnCheck")->isDefault());

    const std::pair<const char*, const char*> texts[] = {{"FileExit1", "E&xit"},
                                                         {"AboutBoxLoad", "AboutBoxLoad"},
                                                         {"RunURLcheck", "RunURLcheck"},
                                                         {"CopyHeaders", "CopyHeaders"},
                                                         {"CopyBody", "CopyBody"},
                                                         {"ShowSSLCert", "ShowSSLCert"},
                                                         {"ActionShowHelp", "HTML Help..."},
                                                         {"MenuExit", "E&xit"},
                                                         {"MenuCopyHeaders", "Copy Response &Headers"},
                                                         {"MenuCopyBody", "Copy Response &Body"},
                                                         {"MenuHelpHelp", "&HTML Help..."},
                                                         {"MenuAbout", "&About..."}};
    for (const auto& [name, text] : texts)
      QCOMPARE(Child<QAction>(form_.get(), name)->text(), QString::fromLatin1(text));
    QCOMPARE(Child<QMenu>(form_.get(), "MenuCopy")->title(), QStringLiteral("&Copy"));

    // Keys: F1 help, Ctrl+Q exit, Ctrl+Return check, Esc cancel; the URL field has the focus.
    QCOMPARE(Child<QAction>(form_.get(), "MenuHelpHelp")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(Child<QAction>(form_.get(), "MenuExit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(Child<QAction>(form_.get(), "RunURLcheck")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Return")));
    QCOMPARE(Child<QAction>(form_.get(), "CancelExchange")->shortcut(), QKeySequence(Qt::Key_Escape));
    QTRY_COMPARE(QApplication::focusWidget(), Edit("lblEditURL"));
    for (const char* name : {"btnCheck", "btnCertCheck", "btnCancel"})
      QVERIFY(Child<QPushButton>(form_.get(), name)->text().contains('&'));
    QVERIFY(!Child<QPushButton>(form_.get(), "btnCancel")->isEnabled());

    // Tab order among the named controls.
    const QStringList expected = {"lblEditURL",   "ComboBox1",           "CheckBox1",       "btnCheck",
                                  "btnCertCheck", "memoResponseHeaders", "memoResponseBody"};
    QStringList order;
    QWidget* w = Child<QWidget>(form_.get(), "lblEditURL");
    for (int i = 0; i < 100 && order.size() < expected.size(); ++i, w = w->nextInFocusChain()) {
      if (expected.contains(w->objectName()) && !order.contains(w->objectName())) order << w->objectName();
    }
    QCOMPARE(order, expected);
  }

  void resizingGrowsTheBoxesAndTheFields() {
    auto* headers = Child<QGroupBox>(form_.get(), "GroupBox1");
    auto* body = Child<QGroupBox>(form_.get(), "GroupBox2");
    auto* url = Edit("lblEditURL");
    auto* combo = Child<QComboBox>(form_.get(), "ComboBox1");
    const int headersHeight = headers->height(), bodyHeight = body->height();
    const int urlWidth = url->width(), comboWidth = combo->width();
    form_->resize(1200, 950);
    QTRY_COMPARE_WITH_TIMEOUT(form_->width(), 1200, 2000);
    QTRY_VERIFY(headers->height() + body->height() >= headersHeight + bodyHeight + 300);
    QVERIFY(headers->height() > headersHeight && body->height() > bodyHeight);
    QVERIFY2(url->width() >= urlWidth + 500, qPrintable(QString("%1 -> %2").arg(urlWidth).arg(url->width())));
    QVERIFY(combo->width() >= comboWidth + 500);
    QVERIFY(Child<QStatusBar>(form_.get(), "StatusBar1")->width() >= 1100);

    // The line between the boxes can be moved.
    auto* splitter = Child<QSplitter>(form_.get(), "splitterResponse");
    splitter->setSizes({100, 600});
    QTRY_VERIFY(body->height() > 4 * headers->height());
  }

  // At the designed size the headers box is as high as designed and the
  // body box has the rest; a taller window shares its extra height between
  // them as 163 to 180.
  void theBoxesHaveTheirDesignedHeights() {
    const struct {
      int height;
      int headers;
    } sizes[] = {{547, 163}, {547 + 343, 163 + 163}};
    for (const auto& size : sizes) {
      form_.reset();
      halvorn::testing::ForgetWindowState();
      form_ = std::make_unique<TMainForm>();
      form_->resize(516, size.height);
      form_->show();
      QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
      auto* splitter = Child<QSplitter>(form_.get(), "splitterResponse");
      QCOMPARE(Child<QGroupBox>(form_.get(), "GroupBox1")->height(), size.headers);
      QCOMPARE(Child<QGroupBox>(form_.get(), "GroupBox2")->height(),
               splitter->height() - splitter->handleWidth() - size.headers);
    }
  }

  // A URL without a scheme is read as http (as browsers and curl read it),
  // and the field shows it so.
  void schemeRule_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("read");  // empty: refused
    QTest::newRow("mixed case https") << "hTtPs://127.0.0.1/"
                                      << "hTtPs://127.0.0.1/";
    QTest::newRow("upper case http") << "HTTP://127.0.0.1/x"
                                     << "HTTP://127.0.0.1/x";
    QTest::newRow("trailing blanks kept") << "http://127.0.0.1/a  "
                                          << "http://127.0.0.1/a  ";
    QTest::newRow("blank before scheme") << " http://127.0.0.1/"
                                         << "";
    QTest::newRow("host and port, no scheme") << "localhost:8080/x"
                                              << "http://localhost:8080/x";
    QTest::newRow("address, port and path") << "127.0.0.1:18080/dav/"
                                            << "http://127.0.0.1:18080/dav/";
    QTest::newRow("no colon") << "www.example.org"
                              << "http://www.example.org";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/"
                                  << "";
  }
  void schemeRule() {
    QFETCH(QString, url);
    QFETCH(QString, read);
    Edit("lblEditStatusText")->setText("earlier");
    QString caption, text;
    ModalAnswers answers({AcceptMessage(&caption, &text)});
    Check(url);
    if (!read.isEmpty()) {
      QCOMPARE(answers.Answered(), 0);
      QCOMPARE(seen_.size(), 1u);
      QCOMPARE(QString::fromStdString(seen_[0].request.Url.Text), read);
      QCOMPARE(Edit("lblEditURL")->text(), read);
      QCOMPARE(Edit("lblEditStatusText")->text(), QStringLiteral("Multi-Status"));
    } else {
      QCOMPARE(answers.Answered(), 1);
      if (url.startsWith(QLatin1String("ftp"))) {
        QCOMPARE(caption, kSchemeCaption);
        QCOMPARE(text, kSchemeText);
      } else {  // read as "http:// http://...": a blank in the host
        QVERIFY2(text.contains(QStringLiteral("blank")), qPrintable(text));
      }
      QVERIFY(seen_.empty());
      QCOMPARE(Edit("lblEditStatusText")->text(), QStringLiteral("earlier"));
    }
  }

  void emptyUrlAsksForOne() {
    QString caption, text;
    ModalAnswers answers({AcceptMessage(&caption, &text)});
    Child<QPushButton>(form_.get(), "btnCheck")->setFocus();
    Check(QString());
    QTest::qWait(50);
    QCOMPARE(answers.Answered(), 0);
    QVERIFY(seen_.empty());
    QCOMPARE(StatusBarText(), QStringLiteral("Enter a URL first."));
    QCOMPARE(QApplication::focusWidget(), Edit("lblEditURL"));
  }

  // A URL the reader refuses never reaches the engine; the reason is shown.
  void refusedUrlReachesTheApplicationsHandler() {
    Edit("lblEditStatusText")->setText("earlier");
    const struct {
      const char* url;
      const char* reason;
    } cases[] = {
        {"http://127.0.0.1:/x", "\"\" is an invalid integer"},
        {"http://127.0.0.1:8o/", "\"8o\" is an invalid integer"},
        {"http://127.0.0.1:84436/", "\"84436\" is an invalid integer"},
        {"http://127.0.0.1/a\r\nX-Injected: 1", "control byte 0x0D"},
        {"http://127.0.0.1 /", "blank"},
        {"http:8o", "\"8o\" is an invalid integer"},  // read by the transport as http://http:8o
    };
    for (const auto& c : cases) {
      QString caption, text;
      ModalAnswers answers({AcceptMessage(&caption, &text)});
      Check(QString::fromLatin1(c.url));
      QCOMPARE(answers.Answered(), 1);
      QVERIFY2(text.contains(QString::fromLatin1(c.reason)), qPrintable(text));
      QVERIFY(caption != kSchemeCaption);
    }
    QVERIFY(seen_.empty());
    QCOMPARE(Edit("lblEditStatusText")->text(), QStringLiteral("earlier"));
    QVERIFY(form_->isVisible());
  }

  void credentialMemory() {
    const CredentialStep ok1Ticked{Close::OK, "ann", "s3 cret ", true, "", "", false};
    const std::vector<std::pair<const char*, std::vector<CredentialStep>>> sequences = {
        {"remember on",
         {ok1Ticked,
          {Close::Cancel, "", "", false, "ann", "s3 cret ", true},
          {Close::OK, "x", "y", true, "ann", "s3 cret ", true}}},
        {"remember off", {{Close::OK, "bob", "pw", false, "", "", false}, {Close::OK, "", "", false, "", "", false}}},
        {"on, then off",
         {ok1Ticked,
          {Close::OK, "carl", "pw2", false, "ann", "s3 cret ", true},
          {Close::TitleBar, "", "", false, "", "", false}}},
    };
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    for (const auto& [label, steps] : sequences) {
      halvorn::TCredentialStore::Shared().ClearRunMemory();
      seen_.clear();
      for (const CredentialStep& step : steps) {
        QString openUser, openPassword;
        bool openTicked = false, hidden = false;
        ModalAnswers answers({[&](QWidget* modal) {
          auto* dialog = qobject_cast<halvorn::TUserAuth*>(modal);
          if (dialog == nullptr) return false;
          auto* user = Child<QLineEdit>(dialog, "authUsername");
          auto* password = Child<QLineEdit>(dialog, "authPassword");
          auto* store = Child<QCheckBox>(dialog, "StoreAuth");
          openUser = user->text();
          openPassword = password->text();
          openTicked = store->isChecked();
          hidden = password->echoMode() == QLineEdit::Password;
          user->setText(step.username);
          password->setText(step.password);
          store->setChecked(step.remember);
          if (step.close == Close::OK) Child<QPushButton>(dialog, "btnOK")->click();
          if (step.close == Close::Cancel) Child<QPushButton>(dialog, "btnCancel")->click();
          if (step.close == Close::TitleBar) dialog->close();
          return true;
        }});
        const std::size_t before = seen_.size();
        Check(QStringLiteral("http://127.0.0.1/"));
        QVERIFY2(answers.Answered() == 1, label);
        QVERIFY2(hidden, label);
        QVERIFY2(openUser == step.openUser && openPassword == step.openPassword && openTicked == step.openTicked,
                 label);
        if (step.close != Close::OK) {
          // Cancel means cancel: nothing is sent.
          QVERIFY2(seen_.size() == before, label);
          QVERIFY2(StatusBarText() == QStringLiteral("Cancelled"), label);
          continue;
        }
        const halvorn::TRequestCredentials& sent = seen_.back().credentials;
        QVERIFY2(sent.Enabled, label);
        QVERIFY2(sent.Username == step.username.toStdString(), label);
        QVERIFY2(sent.Password == step.password.toStdString(), label);
      }
    }
  }

  // A login remembered for one origin (scheme, host, port) is offered there
  // only; the dialog names the origin that asks, takes a URL's user
  // information, and refuses control bytes with a message.
  void credentialsBelongToOneOrigin() {
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    const struct {
      QString url, origin, openUser, openPassword, typeUser, typePassword;
      bool remember, sent;
    } steps[] = {
        {"https://one.example/", "for https://one.example:443", "", "", "bob", "pw", true, true},
        {"https://two.example:8443/x", "for https://two.example:8443", "", "", "ann", "a", false, true},
        {"http://one.example/", "for http://one.example:80", "", "", "", "", false, true},
        {"https://ONE.example:443/y", "for https://one.example:443", "bob", "pw", "bob", "pw", true, true},
        {"http://carl:s%33c@three.example/", "for http://three.example:80", "carl", "s3c", "carl", "s3c", false, true},
        {"http://four.example/", "for http://four.example:80", "", "", "dan", "p\tw", false, false},
    };
    int notices = 0;
    for (const auto& step : steps) {
      QString origin, openUser, openPassword, message;
      const std::size_t before = seen_.size();
      ModalAnswers answers({[&](QWidget* modal) {
                              auto* dialog = qobject_cast<halvorn::TUserAuth*>(modal);
                              if (dialog == nullptr) return false;
                              origin = Child<QLabel>(dialog, "lblOrigin")->text();
                              openUser = Child<QLineEdit>(dialog, "authUsername")->text();
                              openPassword = Child<QLineEdit>(dialog, "authPassword")->text();
                              Child<QLineEdit>(dialog, "authUsername")->setText(step.typeUser);
                              Child<QLineEdit>(dialog, "authPassword")->setText(step.typePassword);
                              Child<QCheckBox>(dialog, "StoreAuth")->setChecked(step.remember);
                              Child<QPushButton>(dialog, "btnOK")->click();
                              return true;
                            },
                            [&](QWidget* modal) {
                              auto* box = qobject_cast<QMessageBox*>(modal);
                              if (box == nullptr) return false;
                              message = box->text();
                              box->button(QMessageBox::Ok)->click();
                              return true;
                            }});
      Check(step.url);
      QTest::qWait(step.sent ? 0 : 100);
      QCOMPARE(origin, step.origin);
      QCOMPARE(openUser, step.openUser);
      QCOMPARE(openPassword, step.openPassword);
      QCOMPARE(seen_.size(), before + (step.sent ? 1 : 0));
      if (!step.sent) QVERIFY2(message.contains(QStringLiteral("control character")), qPrintable(message));
      if (auto* notice = KeyringNotice()) {
        ++notices;
        notice->close();
      }
    }
    QCOMPARE(notices, 1);  // said once
  }

  // Without a keyring, a remembered login is kept for the run, and the user
  // is told so once per run in a dialog, whole, never cut in the status bar;
  // "Don't show this again" is remembered across runs.
  void keyringNoticeIsADialogShownOnce() {
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    const auto login = [](QWidget* modal) {
      auto* dialog = qobject_cast<halvorn::TUserAuth*>(modal);
      if (dialog == nullptr) return false;
      Child<QLineEdit>(dialog, "authUsername")->setText(QStringLiteral("ann"));
      Child<QCheckBox>(dialog, "StoreAuth")->setChecked(true);
      Child<QPushButton>(dialog, "btnOK")->click();
      return true;
    };
    const struct {
      bool newRun;   // as a new start: the run's memory forgotten
      bool shown;    // the notice opens
      bool dismiss;  // "Don't show this again" ticked before OK
    } steps[] = {{true, true, false}, {false, false, false}, {true, true, true}, {true, false, false}};
    for (const auto& step : steps) {
      if (step.newRun) halvorn::TCredentialStore::Shared().ClearRunMemory();
      ModalAnswers answers({login});
      Check(QStringLiteral("http://127.0.0.1/"));
      QCOMPARE(answers.Answered(), 1);
      QVERIFY(!StatusBarText().contains(QStringLiteral("keyring")));
      QMessageBox* notice = KeyringNotice();
      QCOMPARE(notice != nullptr, step.shown);
      if (notice == nullptr) continue;
      QCOMPARE(notice->text(), halvorn::TCredentialStore::KeyringMissingText());
      QVERIFY(!notice->isModal());
      QVERIFY(notice->width() >= notice->fontMetrics().horizontalAdvance(notice->text()) / 2);
      notice->checkBox()->setChecked(step.dismiss);
      notice->button(QMessageBox::Ok)->click();
      QTRY_VERIFY(KeyringNotice() == nullptr);
      QCOMPARE(halvorn::TSettingsStore::Shared().KeyringNoticeDismissed(), step.dismiss);
    }
  }

  // Return presses a focused button and accepts the dialogs.
  void returnKey() {
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(10);
    Edit("lblEditURL")->setText(QStringLiteral("http://127.0.0.1/"));
    std::vector<QString> accepted;
    const auto pressReturn = [&](QWidget* modal) {
      if (qobject_cast<QDialog*>(modal) == nullptr) return false;
      QWidget* field = modal->findChild<QLineEdit*>(QStringLiteral("authUsername"));
      if (field == nullptr) field = modal->findChild<QComboBox*>(QStringLiteral("DepthSelect"));
      field->setFocus();
      QTest::keyClick(field, Qt::Key_Return);
      accepted.push_back(modal->objectName());
      return true;
    };
    ModalAnswers answers({pressReturn, pressReturn});
    auto* check = Child<QPushButton>(form_.get(), "btnCheck");
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([this] { return !seen_.empty() && !form_->IsBusy(); }, 5000));
    QCOMPARE(answers.Answered(), 2);
    // Both dialogs were accepted: the custom query went out as composed.
    QCOMPARE(seen_[0].request.Method, std::string("PROPFIND"));
    QVERIFY(seen_[0].credentials.Enabled);
    QCOMPARE(form_->focusWidget(), check);  // back on the button once the exchange ends
  }

  // The keyboard path through the login dialog sends one check: Tab to
  // Remember, Space, Return. No second dialog opens, nothing more goes out,
  // also when Check was started by Return in the URL completer's list.
  void keyboardLoginSendsOneCheck_data() {
    QTest::addColumn<int>("start");  // 0: Return in the URL field, 1: on the Check button, 2: in the completer's list
    QTest::newRow("from the URL field") << 0;
    QTest::newRow("from the Check button") << 1;
    QTest::newRow("from the URL completer") << 2;
  }
  void keyboardLoginSendsOneCheck() {
    QFETCH(int, start);
    Child<QCheckBox>(form_.get(), "CheckBox1")->setChecked(true);
    auto* memory = form_->findChild<halvorn::TWindowMemory*>(QStringLiteral("WindowMemory"));
    memory->RememberUrl(QStringLiteral("http://127.0.0.1/b"));
    memory->RememberUrl(QStringLiteral("http://127.0.0.1/a"));
    Edit("lblEditURL")->setText(QStringLiteral("http://127.0.0.1/"));
    int dialogs = 0;
    bool ticked = false;
    const auto byKeys = [&](QWidget* modal) {
      auto* dialog = qobject_cast<halvorn::TUserAuth*>(modal);
      if (dialog == nullptr) return false;
      ++dialogs;
      // The dialog's own focus: the application's may still be elsewhere
      // while a slow machine activates the dialog.
      dialog->activateWindow();
      QTest::qWaitForWindowActive(dialog, 2000);
      auto* user = Child<QLineEdit>(dialog, "authUsername");
      user->setFocus();
      QTest::keyClicks(user, "ann");
      QTest::keyClick(user, Qt::Key_Tab);
      QTest::keyClicks(dialog->focusWidget(), "pw");
      for (int i = 0; i < 3 && dialog->focusWidget() != Child<QWidget>(dialog, "StoreAuth"); ++i)
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
      if (dialog->focusWidget() != Child<QWidget>(dialog, "StoreAuth")) {
        dialog->reject();  // the test fails below, rather than waiting on the dialog for ever
        return true;
      }
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
      ticked = Child<QCheckBox>(dialog, "StoreAuth")->isChecked();
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
      return true;
    };
    ModalAnswers answers({byKeys, byKeys});
    QWidget* target =
        start == 1 ? static_cast<QWidget*>(Child<QPushButton>(form_.get(), "btnCheck")) : Edit("lblEditURL");
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    if (start == 2) {
      // The list open on the history, its second URL chosen by the arrow keys.
      Edit("lblEditURL")->clear();
      QTest::keyClicks(Edit("lblEditURL"), "http://127.0.0.1/");
      QWidget* popup = Edit("lblEditURL")->completer()->popup();
      QTRY_VERIFY(popup->isVisible());
      QTest::keyClick(popup, Qt::Key_Down);
      QTest::keyClick(popup, Qt::Key_Down);
      target = popup;
    }
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([this] { return !seen_.empty() && !form_->IsBusy(); }, 5000));
    QTest::qWait(300);  // room for a second dialog, had one been set off
    QVERIFY(QTest::qWaitFor([this] { return !form_->IsBusy(); }, 5000));
    QVERIFY(ticked);
    QCOMPARE(dialogs, 1);
    QCOMPARE(seen_.size(), 1u);
    QCOMPARE(seen_[0].credentials.Username, std::string("ann"));
    QCOMPARE(seen_[0].credentials.Password, std::string("pw"));
    if (start == 2) QCOMPARE(seen_[0].request.Url.Text, std::string("http://127.0.0.1/b"));
  }

  void authenticationOffShowsNoDialog() {
    ModalAnswers answers({[](QWidget* modal) {
      modal->close();
      return true;
    }});
    Check(QStringLiteral("http://127.0.0.1/"));
    QTest::qWait(50);
    QCOMPARE(answers.Answered(), 0);
    QCOMPARE(seen_.size(), 1u);
    QVERIFY(!seen_[0].credentials.Enabled);
    QVERIFY(seen_[0].credentials.Username.empty() && seen_[0].credentials.Password.empty());
  }

  // The editor's request as the engine gets it: the method as typed, the
  // Depth choice, the body exactly; Cancel sends nothing.
  void customQuery() {
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8" ?>)";
    struct Case {
      const char* label;
      std::function<void(halvorn::TCustomQuery*)> answer;
      bool sent;
      std::string method;
      TLineList headers;
      std::string body;
    };
    const auto send = [](halvorn::TCustomQuery* d) { Child<QPushButton>(d, "btnSend")->click(); };
    const std::vector<Case> cases = {
        {"PROPFIND, depth 1, text unchanged",
         [&](auto* d) {
           Child<QComboBox>(d, "DepthSelect")->setCurrentIndex(1);
           send(d);
         },
         true,
         "PROPFIND",
         {"Depth: 1"},
         xml},
        {"typed method, depth infinity, CR LF line ends",
         [&](auto* d) {
           Child<QComboBox>(d, "QuerySelect")->lineEdit()->clear();
           QTest::keyClicks(Child<QComboBox>(d, "QuerySelect")->lineEdit(), "GET");
           Child<QComboBox>(d, "DepthSelect")->setCurrentIndex(2);
           Child<QComboBox>(d, "LineEnds")->setCurrentIndex(1);
           Child<QPlainTextEdit>(d, "QueryText")->setPlainText("<a>\n\n</a>");
           send(d);
         },
         true,
         "GET",
         {"Depth: infinity"},
         "<a>\r\n\r\n</a>"},
        {"cancelled", [](auto* d) { Child<QPushButton>(d, "btnCancel")->click(); }, false, {}, {}, {}},
        {"closed", [](auto* d) { d->close(); }, false, {}, {}, {}},
    };
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(10);
    for (const Case& c : cases) {
      seen_.clear();
      QString title;
      ModalAnswers answers({[&](QWidget* modal) {
        auto* dialog = qobject_cast<halvorn::TCustomQuery*>(modal);
        if (dialog == nullptr) return false;
        title = dialog->windowTitle();
        c.answer(dialog);
        return true;
      }});
      Check(QStringLiteral("http://127.0.0.1/dav/"));
      QVERIFY2(answers.Answered() == 1, c.label);
      QCOMPARE(title, QStringLiteral("Halvorn: Custom Query"));
      if (!c.sent) {
        QVERIFY2(seen_.empty(), c.label);
        QCOMPARE(StatusBarText(), QStringLiteral("Cancelled"));
        continue;
      }
      QVERIFY2(seen_.size() == 1, c.label);
      QCOMPARE(seen_[0].request.Method, c.method);
      QCOMPARE(seen_[0].request.HeaderLines, c.headers);
      QCOMPARE(seen_[0].request.Body, c.body);
    }
    QVERIFY(form_->findChildren<halvorn::TCustomQuery*>().isEmpty());
  }

  // After the editor sends a request, Query Type names the custom query and
  // Check (Ctrl+Return) repeats the request sent, not the catalogue query
  // the editor was opened from.
  void theFormNamesAndRepeatsWhatWasSent() {
    auto* queryType = Child<QComboBox>(form_.get(), "ComboBox1");
    queryType->setCurrentIndex(0);
    const QString catalogueLabel = queryType->currentText();
    Edit("lblEditURL")->setText(QStringLiteral("http://127.0.0.1/dav/x.txt"));
    QString methodOffered;
    const auto sendPut = [&](QWidget* modal) {
      auto* dialog = qobject_cast<halvorn::TCustomQuery*>(modal);
      if (dialog == nullptr) return false;
      auto* method = Child<QComboBox>(dialog, "QuerySelect");
      methodOffered = method->currentText();
      method->setCurrentText(QStringLiteral("PUT"));
      Child<QPlainTextEdit>(dialog, "QueryText")->setPlainText(QStringLiteral("new text"));
      Child<QPushButton>(dialog, "btnSend")->click();
      return true;
    };
    {
      ModalAnswers answers({sendPut});
      Child<QAction>(form_.get(), "EditAsCustomQuery")->trigger();
      QVERIFY(QTest::qWaitFor([this] { return !seen_.empty() && !form_->IsBusy(); }, 5000));
    }
    QCOMPARE(seen_.back().request.Method, std::string("PUT"));
    QCOMPARE(queryType->currentIndex(), int{halvorn::kQueryCustom});
    QVERIFY(queryType->currentText() != catalogueLabel);
    // Ctrl+Return opens the editor on the PUT; Send repeats it.
    ModalAnswers again({sendPut});
    Edit("lblEditURL")->setFocus();
    QTest::keyClick(Edit("lblEditURL"), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([this] { return seen_.size() == 2 && !form_->IsBusy(); }, 5000));
    QCOMPARE(again.Answered(), 1);
    QCOMPARE(methodOffered, QStringLiteral("PUT"));
    QCOMPARE(seen_[1].request.Method, std::string("PUT"));
    QCOMPARE(seen_[1].request.Body, std::string("new text"));
    QCOMPARE(queryType->currentIndex(), int{halvorn::kQueryCustom});
  }

  // Tab in the body is a tab of the body; Ctrl+Tab and Ctrl+Shift+Tab move
  // on to the controls beside it, in the dialog's tab order.
  void theEditorsBodyTakesTab() {
    halvorn::TCustomQuery editor(form_.get());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    auto* body = Child<QPlainTextEdit>(&editor, "QueryText");
    body->setPlainText(QString());
    body->setFocus();
    QTRY_VERIFY(body->hasFocus());
    QTest::keyClicks(body, "<a>");
    QTest::keyClick(body, Qt::Key_Tab);
    QTest::keyClicks(body, "x");
    QCOMPARE(body->toPlainText(), QStringLiteral("<a>\tx"));
    QCOMPARE(editor.Draft().Text, std::string("<a>\tx"));
    QVERIFY(body->hasFocus());
    QTest::keyClick(body, Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Child<QWidget>(&editor, "btnSend"));
    body->setFocus();
    QTRY_VERIFY(body->hasFocus());
    QTest::keyClick(body, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Child<QWidget>(&editor, "LineEnds"));
    QCOMPARE(body->toPlainText(), QStringLiteral("<a>\tx"));
  }

  void resultsFromALoopbackServer_data() {
    QTest::addColumn<QString>("response");  // empty: nothing listens
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("headers");  // must be contained
    QTest::addColumn<QString>("body");
    QTest::newRow("headers and body") << "HTTP/1.0 200 OK\r\nServer: fixture\r\n\r\nline 1\r\nline 2\n"
                                      << "200"
                                      << "OK"
                                      << "Server: fixture"
                                      << "line 1\r\nline 2\n";
    QTest::newRow("no body") << "HTTP/1.0 204 No Content\r\nX-Fixture: yes\r\n\r\n"
                             << "204"
                             << "No Content"
                             << "X-Fixture: yes"
                             << "";
    QTest::newRow("no response") << ""
                                 << "0"
                                 << ""
                                 << ""
                                 << "";
  }
  void resultsFromALoopbackServer() {
    QFETCH(QString, response);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, headers);
    QFETCH(QString, body);
    using halvorn::testing::Script;
    std::unique_ptr<halvorn::testing::ScriptedServer> server;
    QString url = QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromStdString(halvorn::testing::ClosedPort()));
    if (!response.isEmpty()) {
      server = std::make_unique<halvorn::testing::ScriptedServer>(
          std::vector<Script>{Script().Receive().Send(response.toStdString()).Close()});
      url = QString::fromStdString(server->Url("/"));
    }
    form_->SetQueryRunner(nullptr);                                  // the real engine
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(1);  // OPTIONS: a HEAD answer has no body
    // The previous query's results must go.
    form_->ShowResults(500, "old", {"Old: header"}, {"old body"});
    Check(url);
    QCOMPARE(Edit("lblEditStatusCode")->text(), code);
    QCOMPARE(Edit("lblEditStatusText")->text(), text);
    const QString shownHeaders = Memo("memoResponseHeaders")->toPlainText();
    QVERIFY2(headers.isEmpty() ? shownHeaders.isEmpty() : shownHeaders.contains(headers), qPrintable(shownHeaders));
    QCOMPARE(Memo("memoResponseBody")->toPlainText(), body);
    if (server)
      QVERIFY(QString::fromStdString(server->Received(0)).startsWith(QStringLiteral("OPTIONS / HTTP/1.0\r\n")));
  }

  void copyCommands() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("something else"));
    Child<QAction>(form_.get(), "MenuCopyHeaders")->trigger();
    QCOMPARE(clipboard->text(), QString());
    QCOMPARE(StatusBarText(), QStringLiteral("The query response headers has been copied to the clipboard."));

    // A later query reports its outcome there.
    Check(QStringLiteral("http://127.0.0.1/"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^207 Multi-Status, 6 bytes in \\d+ ms$")).match(StatusBarText()).hasMatch(),
        qPrintable(StatusBarText()));

    // Bytes that are not UTF-8 are shown one character per byte and handed
    // over exactly beside the text; valid UTF-8 goes as text alone.
    form_->ShowResults(200, "OK",
                       {"X-Name: J\xc3\xb8rn",
                        "A:\xc2\xa0"
                        "b"},
                       {"caf\xe9", "", "\xff\xfe"});
    Child<QAction>(form_.get(), "MenuCopyBody")->trigger();
    QCOMPARE(StatusBarText(), QStringLiteral("The query response body has been copied to the clipboard."));
    QCOMPARE(clipboard->text(), QString::fromUtf8("caf\xc3\xa9\n\n\xc3\xbf\xc3\xbe\n"));
    QCOMPARE(clipboard->mimeData()->data("application/octet-stream"), QByteArray("caf\xe9\n\n\xff\xfe\n"));
    Child<QAction>(form_.get(), "CopyHeaders")->trigger();
    QCOMPARE(clipboard->text(), QString::fromUtf8("X-Name: J\xc3\xb8rn\nA:\xc2\xa0"
                                                  "b\n"));
    QVERIFY(!clipboard->mimeData()->hasFormat("application/octet-stream"));
  }

  void helpOpensInItsOwnWindow() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "OpenUrl");
    openedUrl_.clear();
    QTest::keyClick(form_.get(), Qt::Key_F1);
    halvorn::THelpWindow* help = form_->HelpWindow();
    QVERIFY(help != nullptr);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->Browser()->source().toString(),
             QStringLiteral("file://") + QCoreApplication::applicationDirPath() + QStringLiteral("/help.html"));
    QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Halvorn")));
    // A link to the outside goes to the browser.
    emit help->Browser()->anchorClicked(QUrl(QStringLiteral("https://example.org/dav")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(openedUrl_, QUrl(QStringLiteral("https://example.org/dav")));
    QVERIFY(help->isVisible());
  }

  void aboutBoxAndExit() {
    QString title;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* box = qobject_cast<halvorn::TAboutBox*>(modal);
      if (box == nullptr) return false;
      title = box->windowTitle();
      Child<QPushButton>(box, "Button1")->click();
      return true;
    }});
    Child<QAction>(form_.get(), "MenuAbout")->trigger();
    QCOMPARE(answers.Answered(), 1);
    QCOMPARE(title, QStringLiteral("About Halvorn"));
    QVERIFY(form_->findChildren<halvorn::TAboutBox*>().isEmpty());

    Child<QAction>(form_.get(), "MenuExit")->trigger();
    QVERIFY(!form_->isVisible());
  }

  void anExceptionLetThroughIsShownAndSurvived() {
    struct Thrower : QObject {
      bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("broken on purpose");
        return QObject::event(e);
      }
    } thrower;
    QString caption, text;
    ModalAnswers answers({AcceptMessage(&caption, &text)});
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(answers.Answered(), 1);
    QCOMPARE(text, QStringLiteral("broken on purpose"));
    QVERIFY(form_->isVisible());
  }
};

HALVORN_GUI_TEST_MAIN(MainFormTest)
#include "mainform_test.moc"
