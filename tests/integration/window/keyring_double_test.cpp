// The window's check against a Secret Service that keeps silent (the double
// keyring-double.sh starts holds every call until the test has it answered):
// the request goes out while the keyring still owes its answer, a recall
// gives up on it, and answers that come after the store and its controller
// are gone are dropped without harm. Run it under the sanitizers too: a job
// that died before its answer came is a use after free there.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/checkflow/check_controller.h"
#include "app/checkflow/exchange_worker.h"
#include "app/memory/credential_store.h"
#include "app/memory/settings_store.h"
#include "http/url.h"

Q_DECLARE_METATYPE(std::shared_ptr<halvorn::TCheckOutcome>)

using namespace halvorn;

namespace {

// What libsecret does on a silent bus ends with the bus's own time-out (25 s)
// at the latest; the double's refusals come at once.
constexpr int kAnswerWaitMs = 60000;

// Asks the double; the count it answers with, or -1 when it did not answer.
int Double(const char* method) {
  const QString name = QStringLiteral("org.halvorn.KeyringDouble");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall(name, QStringLiteral("/org/halvorn/KeyringDouble"), name,
                                     QString::fromLatin1(method)),
      QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage ? static_cast<int>(reply.arguments().value(0).toUInt()) : -1;
}

// Answers the credential prompt with a login and Remember as the test says.
class LoginPrompts : public TCheckPrompts {
 public:
  TEnteredLogin login;
  std::vector<TEnteredLogin> prefills;

  std::optional<TEnteredLogin> AskCredentials(const TOrigin&, const TEnteredLogin& prefill) override {
    prefills.push_back(prefill);
    return login;
  }
  std::optional<TRequestDraft> EditRequest(const TRequestDraft&, const TUrl&) override { return {}; }
  void Refuse(const std::string&, const std::string&) override {}
};

// A check's controller with its own store; the runner notes how many keyring
// jobs still owed their answer when the request went out, and may wait for
// the keyring first.
struct TCheckRig {
  LoginPrompts prompts;
  TExchangeWorker worker;
  TCredentialStore store;
  TCheckController controller;
  std::atomic<int> jobsWhenSent{-1};
  bool waitForKeyring = false;

  explicit TCheckRig(const QString& service) : store(service), controller(prompts, worker, nullptr, &store) {
    controller.SetRunner([this](const TRequest&, const TRequestCredentials&, const TQueryOptions&) {
      jobsWhenSent = TCredentialStore::KeyringJobsRunning();
      // Bounded: the double refuses at once once told to answer.
      for (int i = 0; waitForKeyring && i < 1000 && TCredentialStore::KeyringJobsRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return TQueryResult();
    });
  }

  // Prepares and runs a check with authentication on; the outcome, or none.
  std::shared_ptr<TCheckOutcome> Check(const std::string& url, TPreparedCheck& prepared) {
    prepared = controller.Prepare({ReadUrl(url, kRequestUrl), 0, true, false});
    if (!prepared.Request) return nullptr;
    QSignalSpy finished(&controller, &TCheckController::Finished);
    controller.Run(prepared, TQueryOptions());
    if (!finished.wait(20000)) return nullptr;
    return finished.at(0).at(0).value<std::shared_ptr<TCheckOutcome>>();
  }
};

// Lets every job owed answer, then has the double hold again: what a test
// sees held or running is then its own.
bool Quiet() {
  return Double("Answer") >= 0 &&
         QTest::qWaitFor([] { return TCredentialStore::KeyringJobsRunning() == 0; }, kAnswerWaitMs) &&
         Double("Hold") == 0;
}

// The settings key the store gives an origin.
QString LoginKey(const QString& origin) {
  return QStringLiteral("logins/") + QString::fromLatin1(QUrl::toPercentEncoding(origin));
}

QString UniqueService() {
  return QStringLiteral("Halvorn keyring double %1").arg(QRandomGenerator::global()->generate());
}

}  // namespace

class KeyringDoubleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(Double("Held") >= 0, "the keyring double does not answer its control calls"); }

  void cleanupTestCase() {
    // Nothing may be owed at the end: every job answers and goes.
    Double("Answer");
    QTRY_COMPARE_WITH_TIMEOUT(TCredentialStore::KeyringJobsRunning(), 0, kAnswerWaitMs);
  }

  void requestGoesOutWhileTheKeyringIsSilent_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember: the password is being kept") << true;
    QTest::newRow("forget: the password is being deleted") << false;
  }
  void requestGoesOutWhileTheKeyringIsSilent() {
    QFETCH(bool, remember);
    QVERIFY(Quiet());
    TCheckRig rig(UniqueService());
    rig.prompts.login = {"bob", "Silent pw", remember};
    TPreparedCheck prepared;
    const auto outcome = rig.Check("http://127.0.0.1:9/dav/", prepared);
    QVERIFY(outcome);
    QCOMPARE(prepared.Credentials.Password, std::string("Silent pw"));
    QCOMPARE(prepared.Notice, std::string());
    // The keyring was asked and had not answered when the request went out.
    QVERIFY(rig.jobsWhenSent > 0);
    QTRY_VERIFY(Double("Held") > 0);
    QVERIFY(TCredentialStore::KeyringJobsRunning() > 0);
    QCOMPARE(outcome->Notice, std::string());

    // The next check for the origin is offered the login being kept, without asking the keyring.
    rig.prompts.prefills.clear();
    QVERIFY(rig.Check("http://127.0.0.1:9/other/", prepared));
    QCOMPARE(rig.prompts.prefills.size(), std::size_t{1});
    const TEnteredLogin& prefill = rig.prompts.prefills[0];
    QCOMPARE(prefill.Remember, remember);
    QCOMPARE(prefill.Password, std::string(remember ? "Silent pw" : ""));
  }

  void recallGivesUpOnASilentKeyring() {
    QVERIFY(Quiet());
    const QString service = UniqueService();
    // As a run before this one left it: the user name kept, the password in the keyring.
    LoginsFile(service).setValue(LoginKey(QStringLiteral("http://127.0.0.1:9")), "carol");
    TCheckRig rig(service);
    rig.prompts.login = {"carol", "typed again", true};
    TPreparedCheck prepared;
    QVERIFY(rig.Check("http://127.0.0.1:9/", prepared));
    QCOMPARE(rig.prompts.prefills.size(), std::size_t{1});
    QCOMPARE(rig.prompts.prefills[0].Username, std::string("carol"));
    QCOMPARE(rig.prompts.prefills[0].Password, std::string());
    QVERIFY2(QString::fromStdString(prepared.Notice).contains(QStringLiteral("did not answer")),
             prepared.Notice.c_str());
  }

  // The keyring answers once the check's store, controller and worker are
  // gone, for every kind of job: each answer must find its job alive and the
  // store's absence must be harmless.
  void lateAnswersAfterTheOwnerIsGone() {
    QVERIFY(Quiet());
    const QString service = UniqueService();
    {
      TCheckRig rig(service);
      TPreparedCheck prepared;
      rig.prompts.login = {"dave", "late pw", true};
      QVERIFY(rig.Check("http://127.0.0.1:9/", prepared));
      rig.prompts.login = {"dave", "late pw", false};
      QVERIFY(rig.Check("http://127.0.0.2:9/", prepared));
      // A read that is given up on: the user name is known, the password is not.
      LoginsFile(service).setValue(LoginKey(QStringLiteral("http://127.0.0.3:9")), "dave");
      QVERIFY(rig.Check("http://127.0.0.3:9/", prepared));
      QVERIFY(TCredentialStore::KeyringJobsRunning() >= 3);
    }
    QVERIFY(Double("Answer") > 0);
    QTRY_COMPARE_WITH_TIMEOUT(TCredentialStore::KeyringJobsRunning(), 0, kAnswerWaitMs);
    // The dropped answer wrote nothing for the store that was gone.
    QVERIFY(!LoginsFile(service).contains(LoginKey(QStringLiteral("http://127.0.0.1:9"))));
  }

  // The keyring never answers: the bus gives up for it, long after the
  // store is gone, and that answer too must find its job alive.
  void silentKeyringGivesUpAfterTheOwnerIsGone() {
    QVERIFY(Quiet());
    {
      TCheckRig rig(UniqueService());
      TPreparedCheck prepared;
      rig.prompts.login = {"fay", "silent pw", true};
      QVERIFY(rig.Check("http://127.0.0.1:9/", prepared));
      QVERIFY(TCredentialStore::KeyringJobsRunning() > 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(TCredentialStore::KeyringJobsRunning(), 0, kAnswerWaitMs);
  }

  // A keyring that refuses while the request runs: the outcome says so, and
  // the login is kept for the run instead.
  void refusalIsToldWithTheOutcome() {
    Double("Answer");
    QTRY_COMPARE_WITH_TIMEOUT(TCredentialStore::KeyringJobsRunning(), 0, kAnswerWaitMs);
    const QString service = UniqueService();
    TCheckRig rig(service);
    rig.waitForKeyring = true;
    rig.prompts.login = {"erin", "refused pw", true};
    TPreparedCheck prepared;
    const auto outcome = rig.Check("http://127.0.0.1:9/", prepared);
    QVERIFY(outcome);
    QVERIFY2(QString::fromStdString(outcome->Notice).contains(QStringLiteral("could not keep the password")),
             outcome->Notice.c_str());
    QVERIFY(!LoginsFile(service).contains(LoginKey(QStringLiteral("http://127.0.0.1:9"))));
    const std::optional<TLogin> kept = rig.store.Recall(QStringLiteral("http://127.0.0.1:9"));
    QVERIFY(kept);
    QCOMPARE(kept->Password, std::string("refused pw"));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("halvorn-keyring-double-test"));
  KeyringDoubleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "keyring_double_test.moc"
