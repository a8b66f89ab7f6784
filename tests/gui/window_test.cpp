// The window people keep open: what it remembers between runs (in a fresh
// settings scope per test), its first size, Preferences applied to a query
// through a proxy, the About box and the help window's keys, the place of
// Exchange Details, and keys that work from every focusable control.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>

#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include "app/checkflow/cert_check_run.h"
#include "app/details/frmExchangeDetails.h"
#include "app/frmAboutBox.h"
#include "app/frmHelp.h"
#include "app/frmMainForm.h"
#include "app/frmPreferences.h"
#include "app/frmSSLCertViewer.h"
#include "app/lineview/line_view.h"
#include "app/memory/window_settings.h"
#include "app/window_place.h"
#include "http/credential_mask.h"
#include "tests/fixtures/relay_proxy.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TMainForm;
using halvorn::TWindowMemory;
using halvorn::TWindowPreferences;
using halvorn::testing::ModalAnswers;

namespace {

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// A query engine that answers every check at once.
TMainForm::TQueryRunner Answering() {
  return [](const halvorn::TRequest&, const halvorn::TRequestCredentials&, const halvorn::TQueryOptions&) {
    halvorn::TQueryResult result;
    result.Answered = true;
    result.StatusCode = 200;
    result.StatusText = "OK";
    result.HeaderLines = {"HTTP/1.1 200 OK"};
    result.Body = "fine\r\n";
    return result;
  };
}

// Opens Exchange Details from the window; null when it did not open.
halvorn::TExchangeDetails* OpenDetails(TMainForm* form) {
  Child<QAction>(form, "ExchangeDetails")->trigger();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<halvorn::TExchangeDetails*>(w)) return d;
  return nullptr;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
    return form;
  }
  static bool Idle(TMainForm* form) {
    return QTest::qWaitFor([form] { return !form->IsBusy(); }, 10000);
  }

 private slots:
  void init() { halvorn::testing::ForgetWindowState(); }
  void cleanup() { halvorn::testing::ForgetWindowState(); }

  // The head shows as soon as it is complete; Cancel during the body keeps it.
  void theHeadShowsBeforeTheBodyAndCancelKeepsIt() {
    using namespace std::chrono_literals;
    const std::string head = "HTTP/1.1 207 Multi-Status\r\nContent-Length: 100\r\nX-Early: yes\r\n\r\n";
    halvorn::testing::ScriptedServer server(
        {halvorn::testing::Script().Receive().Send(head + "<partial").Pause(5000ms).Send(std::string(92, 'x'))});
    auto form = NewForm();
    form->SetQueryRunner(nullptr);
    Child<QComboBox>(form.get(), "ComboBox1")->setCurrentIndex(1);  // OPTIONS: a body is allowed
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(server.Url("/slow")));
    Child<QPushButton>(form.get(), "btnCheck")->click();
    auto* headers = Child<halvorn::TLineView>(form.get(), "memoResponseHeaders");
    QTRY_VERIFY_WITH_TIMEOUT(headers->toPlainText().contains(QStringLiteral("X-Early: yes")), 3000);
    QVERIFY(form->IsBusy());
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusCode")->text(), QStringLiteral("207"));
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusText")->text(), QStringLiteral("Multi-Status"));
    Child<QPushButton>(form.get(), "btnCancel")->click();
    QVERIFY(Idle(form.get()));
    // The head and the body bytes that had come stay, said to be partial.
    QCOMPARE(Child<QStatusBar>(form.get(), "StatusBar1")->currentMessage(),
             QStringLiteral("Cancelled after the head, with 8 bytes of the body: the body shown is partial"));
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusCode")->text(), QStringLiteral("207"));
    QVERIFY(headers->toPlainText().contains(QStringLiteral("X-Early: yes")));
    QCOMPARE(Child<halvorn::TLineView>(form.get(), "memoResponseBody")->toPlainText(), QStringLiteral("<partial"));
    // Exchange Details tells the same.
    auto* details = OpenDetails(form.get());
    QVERIFY(details);
    const QString heads = Child<QPlainTextEdit>(details, "memoResponseHeads")->toPlainText();
    QVERIFY2(heads.contains(QStringLiteral("X-Early: yes\n\n(ended after 8 bytes of the body: Cancelled)")),
             qPrintable(heads));
    form.reset();
    server.Knock();
  }

  // A time-out after the head keeps the head's status and the body so far,
  // said to be partial as after Cancel; the header box shows a line with a
  // bare CR whole.
  void aTimeOutAfterTheHeadKeepsTheHeadsStatus() {
    using namespace std::chrono_literals;
    halvorn::testing::ScriptedServer server(
        {halvorn::testing::Script().Receive().Send("HTTP/1.1 200 OK\r\nX-A: 1\rX-B: 2\r\n\r\npart").Pause(1500ms)});
    auto form = NewForm();
    form->SetQueryRunner(nullptr);
    form->SetExchangeTimeout(300);
    Child<QComboBox>(form.get(), "ComboBox1")->setCurrentIndex(1);  // OPTIONS: a body is allowed
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(server.Url("/slow")));
    Child<QPushButton>(form.get(), "btnCheck")->click();
    QVERIFY(Idle(form.get()));
    QCOMPARE(Child<QStatusBar>(form.get(), "StatusBar1")->currentMessage(),
             QStringLiteral("Timed out after the head, with 4 bytes of the body: the body shown is partial"));
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusText")->text(), QStringLiteral("OK"));
    QCOMPARE(Child<halvorn::TLineView>(form.get(), "memoResponseBody")->toPlainText(), QStringLiteral("part"));
    auto* headers = Child<halvorn::TLineView>(form.get(), "memoResponseHeaders");
    QCOMPARE(headers->LineCount(), std::size_t{3});
    QCOMPARE(headers->Line(1), std::string_view("X-A: 1\rX-B: 2"));
    form.reset();
    server.Knock();
  }

  // A plain https query to a server whose certificate does not verify goes
  // on, as curl -k does, and says so in the status bar and in Exchange
  // Details; a verified one says nothing of it.
  void anUnverifiedServerIsToldOf() {
    using namespace halvorn::testing;
    CertSpec spec;
    spec.subject = {{"CN", "localhost"}};
    spec.dns_names = {"localhost"};
    const TestCert selfSigned = MakeCert(spec);
    TlsServerOptions options;
    options.chain = {&selfSigned};
    options.response = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    TlsServer server(options);
    auto form = NewForm();
    form->SetQueryRunner(nullptr);
    Child<QComboBox>(form.get(), "ComboBox1")->setCurrentIndex(0);
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(server.Url("127.0.0.1")));
    Child<QPushButton>(form.get(), "btnCheck")->click();
    QVERIFY(Idle(form.get()));
    server.Wait();
    const QString status = Child<QStatusBar>(form.get(), "StatusBar1")->currentMessage();
    const QString line = QStringLiteral("The certificate of 127.0.0.1:%1 did not verify (18)")
                             .arg(QString::fromStdString(server.Port()));
    // The status bar's one line has room for the verdict; Details also gives the reason.
    QVERIFY2(status.startsWith(QStringLiteral("200 OK")) &&
                 status.endsWith(line + QStringLiteral("; the query went on anyway")),
             qPrintable(status));
    auto* details = OpenDetails(form.get());
    QVERIFY(details);
    const QString heads = Child<QPlainTextEdit>(details, "memoResponseHeads")->toPlainText();
    QVERIFY2(heads.contains(QStringLiteral("\n-- ") + line + QStringLiteral(": The passed certificate is self-signed")),
             qPrintable(heads));
    // Plain http has no such line.
    ScriptedServer plain({Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(plain.Url("/")));
    Child<QPushButton>(form.get(), "btnCheck")->click();
    QVERIFY(Idle(form.get()));
    QVERIFY(!Child<QStatusBar>(form.get(), "StatusBar1")->currentMessage().contains(QStringLiteral("verify")));
    QVERIFY(!Child<QPlainTextEdit>(details, "memoResponseHeads")->toPlainText().contains(QStringLiteral("verify")));
    details->close();
  }

  // An expired certificate without a CN, sent with its CA: validity in
  // words, the names, the key, and the chain with each certificate in full.
  void certificateViewerShowsValidityNamesKeyAndChain() {
    using namespace std::chrono_literals;
    using namespace halvorn::testing;
    CertSpec caSpec;
    caSpec.subject = {{"CN", "Window Test CA"}};
    caSpec.is_ca = true;
    const TestCert ca = MakeCert(caSpec);
    CertSpec leafSpec;
    leafSpec.subject = {{"O", "No Common Name"}};
    leafSpec.dns_names = {"localhost", "www.localhost"};
    leafSpec.not_before = -30 * 24h;
    leafSpec.not_after = -2 * 24h - 1h;
    leafSpec.serial = 7;
    const TestCert leaf = MakeCert(leafSpec, &ca);
    TlsServer server(ServerWith({&leaf, &ca}));
    auto form = NewForm();
    QString issuedTo, facts, second;
    int rows = 0;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* viewer = qobject_cast<halvorn::TSSLCertViewer*>(modal);
      if (!viewer) return false;
      issuedTo = Child<QLineEdit>(viewer, "lblPeerName")->text();
      facts = Child<QPlainTextEdit>(viewer, "lblCertFacts")->toPlainText();
      rows = Child<QListWidget>(viewer, "listChain")->count();
      Child<QListWidget>(viewer, "listChain")->setCurrentRow(1);
      second = Child<QPlainTextEdit>(viewer, "memoChainCert")->toPlainText();
      Child<QPushButton>(viewer, "btnClose")->click();
      return true;
    }});
    halvorn::RunCertCheck(form.get(), server.Url("localhost"));
    QCOMPARE(answers.Answered(), 1);
    QCOMPARE(issuedTo, QStringLiteral("localhost"));
    QVERIFY2(facts.contains(QStringLiteral("Validity: Expired 2 days ago, on ")), qPrintable(facts));
    QVERIFY(facts.contains(QStringLiteral("Alternative Names: DNS:localhost, DNS:www.localhost")));
    QVERIFY(facts.contains(QStringLiteral("Public Key: EC P-256, 256 bits")));
    QVERIFY(facts.contains(QStringLiteral("Signature Algorithm: ecdsa-with-SHA256")));
    QCOMPARE(rows, 2);
    QVERIFY2(second.startsWith(QStringLiteral("Subject: CN = Window Test CA")), qPrintable(second));
    server.Wait();
  }

  void certificateFailuresInWords() {
    using namespace std::chrono_literals;
    auto form = NewForm();
    halvorn::testing::ScriptedServer plain(
        {halvorn::testing::Script().ReceiveFor(300ms).Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")});
    const std::string closed = halvorn::testing::ClosedPort();
    for (const auto& [url, words] : {std::pair{"https://127.0.0.1:" + plain.Port() + "/",
                                               std::string("The server answered in plain HTTP, not TLS")},
                                     std::pair{"127.0.0.1:" + closed, "Connection refused by 127.0.0.1:" + closed}}) {
      QString text;
      ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
      }});
      Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(url));
      Child<QPushButton>(form.get(), "btnCertCheck")->click();
      QVERIFY(Idle(form.get()));
      QTRY_COMPARE(answers.Answered(), 1);
      QVERIFY2(text.contains(QString::fromStdString(words)), qPrintable(text));
    }
    // Without a scheme the check reads https, and the field shows it.
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditURL")->text(),
             QStringLiteral("https://127.0.0.1:%1").arg(QString::fromStdString(closed)));
    plain.Wait();
  }

  void firstStartTakesAboutSixtyPercentOfTheScreen() {
    auto form = NewForm();
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY2(qAbs(form->width() - screen.width() * 0.6) <= 2 || form->width() == form->minimumSizeHint().width(),
             qPrintable(QStringLiteral("%1 of %2").arg(form->width()).arg(screen.width())));
    QVERIFY(qAbs(form->height() - screen.height() * 0.6) <= 2 || form->height() == form->minimumSizeHint().height());
    QVERIFY(screen.contains(form->geometry().center()));
  }

  void remembersItsStateAcrossARestart() {
    QList<int> sizes;
    QRect geometry;
    {
      auto form = NewForm();
      form->SetQueryRunner(Answering());
      auto* url = Child<QLineEdit>(form.get(), "lblEditURL");
      // 25 checks, one with a password in it: 20 kept, newest first, no password.
      for (int i = 0; i < 25; ++i) {
        url->setText(i == 24 ? QStringLiteral("http://alice:s3cret@127.0.0.1:%1/last").arg(i)
                             : QStringLiteral("http://127.0.0.1:%1/").arg(i));
        Child<QPushButton>(form.get(), "btnCheck")->click();
        QVERIFY(Idle(form.get()));
      }
      Child<QComboBox>(form.get(), "ComboBox1")->setCurrentIndex(3);
      Child<QCheckBox>(form.get(), "CheckBox1")->setChecked(true);
      form->resize(640, 480);
      auto* splitter = Child<QSplitter>(form.get(), "splitterResponse");
      splitter->setSizes({50, 300});
      QTest::qWait(20);
      sizes = splitter->sizes();
      geometry = form->geometry();
      form->close();
    }
    const QString settingsText = [] {
      QFile file(halvorn::TSettingsStore::Shared().FileName());
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    QVERIFY(!settingsText.isEmpty());
    QVERIFY2(!settingsText.contains(QStringLiteral("s3cret")), qPrintable(settingsText));

    auto form = NewForm();
    auto* memory = form->findChild<TWindowMemory*>(QStringLiteral("WindowMemory"));
    QVERIFY(memory);
    const QStringList urls = memory->Urls();
    QCOMPARE(urls.size(), 20);
    QCOMPARE(urls.front(), QStringLiteral("http://alice@127.0.0.1:24/last"));
    QCOMPARE(urls.back(), QStringLiteral("http://127.0.0.1:5/"));
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditURL")->text(), urls.front());
    QCOMPARE(Child<QComboBox>(form.get(), "ComboBox1")->currentIndex(), 3);
    QVERIFY(Child<QCheckBox>(form.get(), "CheckBox1")->isChecked());
    QCOMPARE(form->size(), geometry.size());
    QTRY_COMPARE(Child<QSplitter>(form.get(), "splitterResponse")->sizes(), sizes);

    // The URL field completes from the history.
    QCompleter* completer = Child<QLineEdit>(form.get(), "lblEditURL")->completer();
    QVERIFY(completer);
    completer->setCompletionPrefix(QStringLiteral("http://127.0.0.1:1"));
    QVERIFY(completer->completionCount() >= 5);  // :19 .. :10
  }

  // Only a URL that got an answer enters the history; the completer's list
  // closes when Check starts and does not come back shrunk to one row.
  void theHistoryKeepsAnsweredUrlsAndTheCompleterCloses() {
    const QStringList before = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.2/c"};
    halvorn::TSettingsStore::Shared().SetUrls(before);
    auto form = NewForm();
    form->SetQueryRunner(
        [](const halvorn::TRequest& request, const halvorn::TRequestCredentials&, const halvorn::TQueryOptions&) {
          halvorn::TQueryResult result;
          if (request.Url.Target == "/b") {
            result.Answered = true;
            result.StatusCode = 404;
            result.StatusText = "Not Found";
            result.HeaderLines = {"HTTP/1.1 404 Not Found"};
          } else {
            result.Failure = {halvorn::TFailureKind::ConnectionRefused, "Connection refused"};
          }
          return result;
        });
    auto* memory = form->findChild<TWindowMemory*>(QStringLiteral("WindowMemory"));
    auto* url = Child<QLineEdit>(form.get(), "lblEditURL");
    QWidget* popup = url->completer()->popup();
    const struct {
      const char* typed;
      QStringList history;  // afterwards
    } steps[] = {
        {"http://127.0.0.1:1/", before},  // refused
        {"http://127.0.0", before},       // partial: no such host
        {"http://127.0.0.1:1/b", {"http://127.0.0.1:1/b", "http://127.0.0.1:1/a", "http://127.0.0.2/c"}},  // 404
    };
    for (const auto& step : steps) {
      url->clear();
      form->activateWindow();
      url->setFocus();
      QTRY_VERIFY(url->hasFocus());
      QTest::keyClicks(url, QString::fromLatin1(step.typed));
      QTRY_VERIFY2(popup->isVisible(), step.typed);
      QTest::keyClick(url, Qt::Key_Return, Qt::ControlModifier);
      QVERIFY(Idle(form.get()));
      QTest::qWait(50);
      QVERIFY2(!popup->isVisible(), step.typed);
      QCOMPARE(memory->Urls(), step.history);
      QCOMPARE(halvorn::TSettingsStore::Shared().Urls(), step.history);
    }
  }

  void urlsLoseTheirPasswordAndTheHistoryStaysShort() {
    QCOMPARE(halvorn::UrlWithoutPassword(QStringLiteral("https://u:p@h/x@y")), QStringLiteral("https://u@h/x@y"));
    QCOMPARE(halvorn::UrlWithoutPassword(QStringLiteral("http://u:p:q@h:81/")), QStringLiteral("http://u@h:81/"));
    QCOMPARE(halvorn::UrlWithoutPassword(QStringLiteral("http://h:81/a:b@c")), QStringLiteral("http://h:81/a:b@c"));
    QCOMPARE(halvorn::UrlWithoutPassword(QStringLiteral("http://u@h/")), QStringLiteral("http://u@h/"));
    QCOMPARE(halvorn::RecentUrls({"a", "b", "c"}, QStringLiteral("b"), 3), QStringList({"b", "a", "c"}));
    QCOMPARE(halvorn::RecentUrls({"a", "b", "c"}, QStringLiteral("d"), 3), QStringList({"d", "a", "b"}));
  }

  // Preferences set a manual proxy; the next check goes through it, and its
  // password never reaches the settings file.
  void preferencesApplyToTheWindow() {
    auto form = NewForm();
    halvorn::testing::RelayProxy proxy(std::string("pu:pp"));
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    halvorn::testing::ScriptedServer origin({halvorn::testing::Script().Receive().Send(answer)});
    const QString proxyUrl = QStringLiteral("http://pu:pp@127.0.0.1:%1").arg(QString::fromStdString(proxy.Port()));
    bool filled = false;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* dialog = qobject_cast<halvorn::TPreferences*>(modal);
      if (!dialog) return false;
      if (Child<QSpinBox>(dialog, "spinTimeout")->value() != 90) qWarning("unexpected time-out");
      Child<QSpinBox>(dialog, "spinTimeout")->setValue(7);
      Child<QRadioButton>(dialog, "radioProxyManual")->setChecked(true);
      Child<QLineEdit>(dialog, "editProxyUrl")->setText(proxyUrl);
      Child<QLineEdit>(dialog, "editNoProxy")->setText(QStringLiteral("example.invalid"));
      Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
      filled = true;
      return true;
    }});
    Child<QAction>(form.get(), "MenuPreferences")->trigger();
    QVERIFY(filled);
    const TWindowPreferences saved = TWindowPreferences::Load();
    QCOMPARE(saved.TimeoutSeconds, 7);
    QCOMPARE(saved.ProxyUrl, proxyUrl);  // the session keeps the password
    QCOMPARE(halvorn::TSettingsStore::Shared().ProxyUrl(),
             QStringLiteral("http://pu@127.0.0.1:%1").arg(QString::fromStdString(proxy.Port())));

    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QString::fromStdString(origin.Url("/p")));
    Child<QPushButton>(form.get(), "btnCheck")->click();
    QVERIFY(Idle(form.get()));
    proxy.Wait();
    origin.Wait();
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    QVERIFY(proxy.Head().starts_with("GET " + origin.Url("/p")) ||
            proxy.Head().starts_with("HEAD " + origin.Url("/p")));

    // Exchange Details show the hop, the proxy's credentials masked.
    auto* details = OpenDetails(form.get());
    QVERIFY(details);
    const QString request = details->findChild<QPlainTextEdit*>(QStringLiteral("memoRequest"))->toPlainText();
    QVERIFY2(
        request.contains(
            QStringLiteral("via the proxy 127.0.0.1:%1 (from Preferences)").arg(QString::fromStdString(proxy.Port()))),
        qPrintable(request));
    QVERIFY2(request.contains(QStringLiteral("Proxy-Authorization: Basic ") + QLatin1String(halvorn::kSecretMask)),
             qPrintable(request));
    QVERIFY(details->parentWidget() == nullptr);  // not kept above the main window
    form.reset();
  }

  void aboutShowsTheVersionsAndEnterAcceptsIt() {
    auto form = NewForm();
    QString versions;
    bool accepted = false;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* box = qobject_cast<halvorn::TAboutBox*>(modal);
      if (!box) return false;
      versions = box->findChild<QLabel*>(QStringLiteral("lblVersions"))->text();
      QObject::connect(box, &QDialog::accepted, [&] { accepted = true; });
      QTest::keyClick(box, Qt::Key_Return);
      return true;
    }});
    Child<QAction>(form.get(), "AboutBoxLoad")->trigger();
    QVERIFY(accepted);
    QVERIFY2(versions.contains(QStringLiteral("Version ")) && versions.contains(QStringLiteral("Qt 6.")) &&
                 versions.contains(QStringLiteral("OpenSSL 3.")),
             qPrintable(versions));
  }

  void helpOpensAsALocalPathAndEscClosesIt() {
    auto form = NewForm();
    Child<QAction>(form.get(), "ActionShowHelp")->trigger();
    halvorn::THelpWindow* help = form->HelpWindow();
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    const QUrl source = help->Browser()->source();
    QVERIFY(source.isLocalFile());
    QVERIFY(QFile::exists(source.toLocalFile()));
    help->activateWindow();
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
  }

  void detailsOpenBesideTheWindowOrWhereTheyCoverLeast() {
    const QRect screen(0, 0, 1600, 1000);
    // Room on the right.
    QCOMPARE(halvorn::PlaceBeside(QRect(100, 100, 600, 500), QSize(500, 400), screen), QPoint(708, 100));
    // No room on the right; the left has it.
    QCOMPARE(halvorn::PlaceBeside(QRect(900, 100, 600, 500), QSize(500, 400), screen), QPoint(392, 100));
    // A wide window: below it.
    QCOMPARE(halvorn::PlaceBeside(QRect(0, 0, 1600, 500), QSize(820, 400), screen), QPoint(0, 508));
    // No room anywhere for a window that keeps its size: against the side
    // that leaves the most room, flush with the screen's edge, rather than
    // over the main window's top-left corner where its URL and menus are.
    const QRect main(200, 100, 1200, 800);
    const QPoint at = halvorn::PlaceBeside(main, QSize(820, 560), screen);
    QCOMPARE(at, QPoint(780, 100));
    QVERIFY(!QRect(at, QSize(820, 560)).contains(main.topLeft()));
    // A window that may shrink takes the room beside, down to its minimum.
    const struct {
      QRect main;
      QSize minimum;
      QRect placed;
    } shrinking[] = {
        // The first start's 60% of the screen: 312 pixels left on the right.
        {QRect(320, 200, 960, 600), QSize(300, 200), QRect(1288, 200, 312, 560)},
        // Its minimum is wider than that room: below, flush with the
        // screen's edge, where it covers the least (8 pixels).
        {QRect(320, 200, 960, 600), QSize(400, 200), QRect(320, 800, 820, 200)},
        // Nor is there room below or above: flush with the right edge.
        {QRect(320, 100, 960, 800), QSize(400, 200), QRect(1200, 100, 400, 560)},
        // A window at the right edge of the screen: on its left.
        {QRect(1000, 0, 600, 1000), QSize(300, 200), QRect(172, 0, 820, 560)},
        // A full-height window as wide as the screen allows: below is no room either.
        {QRect(0, 0, 1500, 1000), QSize(300, 200), QRect(1300, 0, 300, 560)},
    };
    for (const auto& c : shrinking)
      QCOMPARE(halvorn::PlaceBeside(c.main, QSize(820, 560), c.minimum, screen), c.placed);
  }

  // Opened from the window at its first-start size, Exchange Details and
  // Discover lie beside it, not over it.
  void detailsAndDiscoverOpenBesideTheFirstStartWindow() {
    auto form = NewForm();
    const QRect screen = form->screen()->availableGeometry();
    // Room on the right for what each window needs at least.
    form->move(screen.left(), form->y());
    QTRY_COMPARE(form->frameGeometry().left(), screen.left());
    auto* details = OpenDetails(form.get());
    QVERIFY(details);
    Child<QAction>(form.get(), "DiscoverServer")->trigger();
    auto* discover = Child<QWidget>(form.get(), "DiscoverWindow");
    for (QWidget* window : {static_cast<QWidget*>(details), discover}) {
      const QRect placed = window->frameGeometry();
      QVERIFY2(!placed.intersects(form->frameGeometry()) && screen.contains(placed),
               qPrintable(QStringLiteral("%1: %2,%3 %4x%5 beside %6,%7 %8x%9 on %10x%11")
                              .arg(window->objectName())
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(placed.width())
                              .arg(placed.height())
                              .arg(form->frameGeometry().x())
                              .arg(form->frameGeometry().y())
                              .arg(form->frameGeometry().width())
                              .arg(form->frameGeometry().height())
                              .arg(screen.width())
                              .arg(screen.height())));
      window->close();
    }
  }

  // Each key works with the focus in each focusable control, the find field
  // included; none is taken by the focused editor.
  void shortcutsWorkFromEveryControl() {
    auto form = NewForm();
    form->SetQueryRunner(Answering());
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QStringLiteral("http://127.0.0.1:1/"));
    auto* body = Child<halvorn::TLineView>(form.get(), "memoResponseBody");
    body->OpenFind();
    QWidget* findField = body->findChild<QWidget*>(QStringLiteral("findField"));
    QVERIFY(findField);
    const QList<QWidget*> controls = {Child<QWidget>(form.get(), "lblEditURL"), Child<QWidget>(form.get(), "ComboBox1"),
                                      Child<QWidget>(form.get(), "memoResponseHeaders"), body, findField};
    struct Key {
      const char* action;
      QKeyCombination key;
    };
    const Key keys[] = {
        {"RunURLcheck", Qt::CTRL | Qt::Key_Return},
        {"FormattedBody", Qt::CTRL | Qt::SHIFT | Qt::Key_F},
        {"MenuHelpHelp", QKeyCombination(Qt::Key_F1)},
        {"ExchangeDetails", Qt::CTRL | Qt::Key_D},
    };
    for (QWidget* control : controls) {
      for (const Key& key : keys) {
        form->activateWindow();
        control->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(control->hasFocus());
        QSignalSpy fired(Child<QAction>(form.get(), key.action), &QAction::triggered);
        QTest::keyClick(control, key.key.key(), key.key.keyboardModifiers());
        QVERIFY2(fired.count() == 1, qPrintable(control->objectName() + QLatin1Char(' ') + QLatin1String(key.action)));
        QVERIFY(Idle(form.get()));
        if (form->HelpWindow()) form->HelpWindow()->close();
        for (QWidget* w : QApplication::topLevelWidgets())
          if (qobject_cast<halvorn::TExchangeDetails*>(w)) w->close();
      }
    }
  }

  // Edit as Custom Query opens the request editor from each field, the URL
  // field included (under X11 a line edit takes Ctrl+E for itself).
  void editAsCustomQueryKeyFromEveryField() {
    auto form = NewForm();
    Child<QLineEdit>(form.get(), "lblEditURL")->setText(QStringLiteral("http://127.0.0.1:1/"));
    auto* body = Child<halvorn::TLineView>(form.get(), "memoResponseBody");
    body->OpenFind();
    for (const char* name : {"lblEditURL", "ComboBox1", "lblEditStatusText", "findField"}) {
      QWidget* control = form->findChild<QWidget*>(QString::fromLatin1(name));
      QVERIFY2(control, name);
      form->activateWindow();
      control->setFocus(Qt::OtherFocusReason);
      QTRY_VERIFY(control->hasFocus());
      ModalAnswers editor({[](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || modal->objectName() != QStringLiteral("TCustomQuery")) return false;
        dialog->reject();
        return true;
      }});
      QTest::keyClick(control, Qt::Key_E, Qt::ControlModifier);
      QTRY_COMPARE_WITH_TIMEOUT(editor.Answered(), 1, 3000);
      QVERIFY(Idle(form.get()));
    }
  }

  // Discover opens beside the main window inside the screen, not past its edge.
  void discoverOpensInsideTheScreen() {
    auto form = NewForm();
    const QRect screen = form->screen()->availableGeometry();
    form->move(screen.right() - form->frameGeometry().width() - 20, screen.top());
    QTRY_VERIFY(form->frameGeometry().right() > screen.center().x());
    Child<QAction>(form.get(), "DiscoverServer")->trigger();
    auto* discover = Child<QWidget>(form.get(), "DiscoverWindow");
    QVERIFY(discover->isVisible());
    const QRect placed = discover->frameGeometry();
    QVERIFY2(placed.left() >= screen.left() && placed.right() <= screen.right(),
             qPrintable(QStringLiteral("%1..%2 on a screen of %3..%4")
                            .arg(placed.left())
                            .arg(placed.right())
                            .arg(screen.left())
                            .arg(screen.right())));
    discover->close();
  }

  // No two commands share an Alt letter in the main window.
  void altLettersAreUnique() {
    auto form = NewForm();
    QStringList texts;
    for (QAction* menu : form->menuBar()->actions()) texts << menu->text();
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) texts << button->text();
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->buddy()) texts << label->text();
    QMap<QChar, QString> seen;
    for (const QString& text : texts) {
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      if (at < 0 || at + 1 >= text.size()) continue;
      const QChar letter = text.at(at + 1).toLower();
      QVERIFY2(!seen.contains(letter), qPrintable(seen.value(letter) + QStringLiteral(" / ") + text));
      seen.insert(letter, text);
    }
    QVERIFY(seen.contains(QLatin1Char('v')) && seen.contains(QLatin1Char('s')));  // View menu; View SSL Certificate
  }
};

HALVORN_GUI_TEST_MAIN(WindowTest)
#include "window_test.moc"
