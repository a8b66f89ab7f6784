// Exchanges off the GUI thread: the window keeps running while a server is
// silent, Cancel and Esc end the exchange, one exchange at a time, the status
// bar names the outcome, and closing mid exchange ends cleanly.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <thread>

#include "app/checkflow/cert_check_run.h"
#include "app/checkflow/status_text.h"
#include "app/frmMainForm.h"
#include "app/lineview/line_view.h"
#include "query/query.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/gui/gui_test_support.h"

using halvorn::TMainForm;
using halvorn::testing::Script;
using halvorn::testing::ScriptedServer;
using namespace std::chrono_literals;

namespace {

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// Takes the request, then says nothing until the client goes (bounded).
Script Silent() { return Script().Receive().AwaitClientClose(5s); }

}  // namespace

class ExchangeTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> form_;

  QLineEdit* Url() { return Child<QLineEdit>(form_.get(), "lblEditURL"); }
  QPushButton* Button(const char* name) { return Child<QPushButton>(form_.get(), name); }
  QString Status() { return Child<QStatusBar>(form_.get(), "StatusBar1")->currentMessage(); }
  bool WaitIdle() {
    return QTest::qWaitFor([this] { return !form_->IsBusy(); }, 5000);
  }

 private slots:
  void init() {
    halvorn::testing::ForgetWindowState();
    form_ = std::make_unique<TMainForm>();
    form_->SetQueryRunner(nullptr);
    form_->SetExchangeTimeout(10000);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  // While the server is silent the event loop runs on; three presses of
  // Check make one request; Cancel or Esc end it and the window is idle.
  void silentServerCancelled_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
  }
  void silentServerCancelled() {
    QFETCH(bool, escape);
    ScriptedServer server({Silent()});
    int ticks = 0;
    QTimer tick;
    tick.setInterval(16);
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();

    Url()->setText(QString::fromStdString(server.Url("/")));
    for (int i = 0; i < 3; ++i) Button("btnCheck")->click();
    QVERIFY(form_->IsBusy());
    QVERIFY(!Button("btnCheck")->isEnabled() && !Button("btnCertCheck")->isEnabled());
    QVERIFY(Button("btnCancel")->isEnabled());
    QTRY_VERIFY(Status().startsWith(QStringLiteral("Waiting for the answer...")));
    QTest::keyClick(Url(), Qt::Key_Return);  // nothing is queued either
    const int before = ticks;
    QTest::qWait(300);
    QVERIFY2(ticks - before >= 5, qPrintable(QString::number(ticks - before)));
    QVERIFY(form_->IsBusy());

    if (escape)
      QTest::keyClick(form_.get(), Qt::Key_Escape);
    else
      Button("btnCancel")->click();
    QVERIFY(WaitIdle());
    QCOMPARE(Status(), QStringLiteral("Cancelled"));
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("0"));
    QVERIFY(Button("btnCheck")->isEnabled() && !Button("btnCancel")->isEnabled());
    server.Wait();
    QCOMPARE(server.Connections(), std::size_t{1});
  }

  // Esc while the server sends faster than the body is kept: the reads never
  // wait, so Esc must end them itself, and the head and the body so far stay,
  // said to be partial, as for a slow server. The keeper of the body is made
  // slow at its first bytes until Esc, while the socket fills; from then on
  // not one more read may be made. The server would send twice the limit.
  void escDuringAFastStreamKeepsWhatCame_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    const QByteArray data(1 << 20, 'x');
    QTest::newRow("known length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n") << data;
    QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << data;
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                             << "100000\r\n" + data + "\r\n";
  }
  void escDuringAFastStreamKeepsWhatCame() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    std::atomic<std::size_t> kept{0};  // the body's size when its keeper fell behind
    form_->SetQueryRunner([&kept](const halvorn::TRequest& request, const halvorn::TRequestCredentials& credentials,
                                  const halvorn::TQueryOptions& options) {
      halvorn::TQueryOptions slow = options;
      slow.OnBodyArrived = [&kept, &options](std::string_view body) {
        if (options.OnBodyArrived) options.OnBodyArrived(body);
        if (body.empty() || kept != 0) return;
        kept = body.size();
        for (int i = 0; i < 500 && !options.Cancel->Raised(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
      };
      return halvorn::RunRequest(request, credentials, slow);
    });
    form_->SetBodyLimit(std::uint64_t{1} << 30);
    ScriptedServer server({std::move(
        Script().Receive().Send(head.toStdString()).SendRepeated(piece.toStdString(), std::size_t{2} << 10))});
    Url()->setText(QString::fromStdString(server.Url("/")));
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(1);  // OPTIONS: a HEAD answer has no body
    Button("btnCheck")->click();
    auto* code = Child<QLineEdit>(form_.get(), "lblEditStatusCode");
    QTRY_COMPARE(code->text(), QStringLiteral("200"));  // the head is in
    QTRY_VERIFY(kept != 0);                             // and the body is on its way
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QVERIFY(WaitIdle());
    QVERIFY2(Status().startsWith(QStringLiteral("Cancelled after the head, with ")), qPrintable(Status()));
    QVERIFY2(Status().endsWith(QStringLiteral(" of the body: the body shown is partial")), qPrintable(Status()));
    QCOMPARE(code->text(), QStringLiteral("200"));
    const std::string& body = Child<halvorn::TLineView>(form_.get(), "memoResponseBody")->Bytes();
    QCOMPARE(body.size(), kept.load());
    QCOMPARE(body.substr(0, 4), std::string("xxxx"));
    form_.reset();  // the connection closes: the server stops sending
    server.Wait();
  }

  // Esc that comes when the answer is in already, before the window has
  // shown it: the answer is shown, not a "0" with nothing.
  void escAfterTheAnswerCameShowsIt() {
    form_->SetQueryRunner(
        [](const halvorn::TRequest&, const halvorn::TRequestCredentials&, const halvorn::TQueryOptions& options) {
          for (int i = 0; i < 500 && !options.Cancel->Raised(); ++i) std::this_thread::sleep_for(10ms);
          halvorn::TQueryResult result;
          result.Answered = true;
          result.StatusCode = 200;
          result.StatusText = "OK";
          result.HeaderLines = {"HTTP/1.1 200 OK", "Content-Length: 4", ""};
          result.Body = "fine";
          return result;
        });
    Url()->setText(QStringLiteral("http://127.0.0.1:1/"));
    Button("btnCheck")->click();
    QVERIFY(form_->IsBusy());
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QVERIFY(WaitIdle());
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    QCOMPARE(Child<halvorn::TLineView>(form_.get(), "memoResponseBody")->Bytes(), std::string("fine"));
    QVERIFY2(Status().startsWith(QStringLiteral("200 OK, 4 bytes in ")), qPrintable(Status()));
  }

  void failuresInWords_data() {
    QTest::addColumn<QString>("url");  // "silent": the silent server's
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("status");
    const QString closed = QString::fromStdString(halvorn::testing::ClosedPort());
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(closed) << 10000
                             << QStringLiteral("Connection refused by 127.0.0.1:%1").arg(closed);
    QTest::newRow("unresolvable") << "http://a..b/" << 10000 << "Host not found: a..b";
    QTest::newRow("timed out") << "silent" << 200 << "No answer within 0.2 s";
  }
  void failuresInWords() {
    QFETCH(QString, url);
    QFETCH(int, timeout);
    QFETCH(QString, status);
    std::unique_ptr<ScriptedServer> server;
    if (url == QLatin1String("silent")) {
      server = std::make_unique<ScriptedServer>(std::vector<Script>{Silent()});
      url = QString::fromStdString(server->Url("/"));
    }
    form_->SetExchangeTimeout(timeout);
    Url()->setText(url);
    Button("btnCheck")->click();
    QVERIFY(WaitIdle());
    QCOMPARE(Status(), status);
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("0"));
  }

  // Enter in the URL field runs Check; the outcome is summed up.
  void enterRunsCheck() {
    ScriptedServer server({Script().Receive().Send("HTTP/1.0 207 Multi-Status\r\nContent-Length: 5\r\n\r\n<ok/>")});
    Url()->setText(QString::fromStdString(server.Url("/dav/")));
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(1);  // OPTIONS: a HEAD answer has no body
    Url()->setFocus();
    QTest::keyClick(Url(), Qt::Key_Return);
    QVERIFY(WaitIdle());
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("207"));
    QVERIFY2(Status().startsWith(QStringLiteral("207 Multi-Status, 5 bytes in ")), qPrintable(Status()));
    QCOMPARE(form_->findChild<QWidget*>(QStringLiteral("memoResponseBody"))->property("plainText").toString(),
             QStringLiteral("<ok/>"));
    // Ctrl+F from the URL field searches the body.
    QTest::keyClick(Url(), Qt::Key_F, Qt::ControlModifier);
    auto* body = form_->findChild<QWidget*>(QStringLiteral("memoResponseBody"));
    QTRY_VERIFY(body->findChild<QLineEdit*>(QStringLiteral("findField"))->hasFocus());
  }

  // The certificate check runs off the GUI thread too, and its failure box
  // names the reason.
  void certificateCheckFailureNamesTheReason() {
    const QString closed = QString::fromStdString(halvorn::testing::ClosedPort());
    Url()->setText(QStringLiteral("https://127.0.0.1:%1/").arg(closed));
    QString text;
    halvorn::testing::ModalAnswers answers({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return false;
      text = box->text();
      box->button(QMessageBox::Ok)->click();
      return true;
    }});
    Button("btnCertCheck")->click();
    QVERIFY(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 5000));
    QCOMPARE(text, QStringLiteral("SSL connection failed.\n\nConnection refused by 127.0.0.1:%1").arg(closed));
    QVERIFY(WaitIdle());
    // The outcome keeps the failure's kind beside its words.
    const halvorn::TCertCheckOutcome outcome = halvorn::OpenCertCheck(
        halvorn::CertCheckTarget(halvorn::ReadUrl("https://127.0.0.1:" + closed.toStdString() + "/")), nullptr,
        nullptr);
    QVERIFY(outcome.Failure.Kind == halvorn::TFailureKind::ConnectionRefused);
    QVERIFY(!outcome.Session);
  }

  // A body past the window's limit ends the exchange: what came up to the
  // limit is shown, and the status bar says it was cut.
  void bodyPastTheLimitIsCut() {
    ScriptedServer server({Script().Receive().Send("HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'b')).Pause(3s)});
    form_->SetBodyLimit(1000);
    Url()->setText(QString::fromStdString(server.Url("/")));
    Child<QComboBox>(form_.get(), "ComboBox1")->setCurrentIndex(1);
    Button("btnCheck")->click();
    QVERIFY(WaitIdle());
    QCOMPARE(Status(), QStringLiteral("The body passed the limit of 1000 bytes and was cut there"));
    QCOMPARE(Child<QLineEdit>(form_.get(), "lblEditStatusCode")->text(), QStringLiteral("200"));
    QCOMPARE(form_->findChild<QWidget*>(QStringLiteral("memoResponseBody"))->property("plainText").toString(),
             QString(1000, QLatin1Char('b')));
  }

  // While a large request goes out, the status names that phase and how
  // far it has come.
  void sendingIsNamed() {
    halvorn::TNetProgress progress;
    progress.StartSending(std::uint64_t{64} << 20);
    progress.SetPhase(halvorn::TNetPhase::Sending);
    progress.AddSent(std::uint64_t{12} << 20);
    QCOMPARE(halvorn::PhaseText(progress), QStringLiteral("Sending 12.0 of 64.0 MiB"));
    progress.StartSending(600);
    progress.AddSent(20);
    QCOMPARE(halvorn::PhaseText(progress), QStringLiteral("Sending 20 of 600 bytes"));
  }

  // Closing the window mid exchange cancels it; the window goes at once and
  // the connection is closed. Were the exchange not cancelled, the window's
  // end would wait for the minute-long time-out and the test's limit end it.
  void closingMidExchange() {
    ScriptedServer server({Silent()});
    form_->SetExchangeTimeout(60000);
    Url()->setText(QString::fromStdString(server.Url("/")));
    Button("btnCheck")->click();
    QTRY_VERIFY(Status().startsWith(QStringLiteral("Waiting for the answer...")));
    form_->close();
    form_.reset();
    server.Wait();
    QVERIFY(server.Finished());
  }
};

HALVORN_GUI_TEST_MAIN(ExchangeTest)
#include "exchange_test.moc"
