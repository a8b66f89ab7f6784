#include "app/memory/credential_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "app/memory/settings_store.h"
#include "base/text.h"

namespace halvorn {

namespace {

constexpr char kSecretService[] = "org.freedesktop.secrets";

// Written on the window's thread, read by tests from any.
std::atomic<int> jobsRunning{0};

// Starts a keyring job that deletes itself once it has answered, however late
// that is: the keyring's library calls back into the job when the bus answers
// or gives up on a silent service (tens of seconds on), so the job must not
// belong to whoever started it. answered runs once, with the finished job.
void Start(QKeychain::Job* job, std::function<void(QKeychain::Job&)> answered) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a plain file
  ++jobsRunning;
  QObject::connect(job, &QKeychain::Job::finished, job, [answered = std::move(answered)](QKeychain::Job* done) {
    --jobsRunning;
    answered(*done);
  });
  job->start();
}

// The settings key of an origin: "/" would open a settings group.
QString SettingsKey(const QString& origin) {
  return QStringLiteral("logins/") + QString::fromLatin1(QUrl::toPercentEncoding(origin));
}

}  // namespace

struct TCredentialStore::TState {
  // A login whose password the keyring has not taken yet.
  struct TWriting {
    std::uint64_t Keep = 0;  // which Keep asked: only the newest one's answer counts
    TLogin Login;
  };

  QString Service;
  std::optional<bool> Keyring;  // probed once
  bool ToldMissing = false;
  bool MissingDue = false;  // ToldMissing set, the window not told yet
  QString Notice;
  std::map<QString, TLogin> Session;  // without a keyring, or it refused: for this run only
  std::map<QString, TWriting> Writing;
  std::uint64_t Keeps = 0;

  bool KeyringReachable();
  std::optional<std::string> ReadPassword(const QString& origin);
};

TCredentialStore::TCredentialStore(QString service) : state_(std::make_shared<TState>()) {
  state_->Service = std::move(service);
}

TCredentialStore::~TCredentialStore() = default;

TCredentialStore& TCredentialStore::Shared() {
  static TCredentialStore store;
  return store;
}

int TCredentialStore::KeyringJobsRunning() { return jobsRunning.load(); }

bool TCredentialStore::TState::KeyringReachable() {
  // QtKeychain reports a missing service as a generic error: ask the bus once.
  if (!Keyring) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    Keyring = names && (names->isServiceRegistered(QString::fromLatin1(kSecretService)).value() ||
                        names->activatableServiceNames().value().contains(QString::fromLatin1(kSecretService)));
  }
  return *Keyring;
}

std::optional<std::string> TCredentialStore::TState::ReadPassword(const QString& origin) {
  // Filled by the job, which may answer after this function has given up.
  struct TAnswer {
    bool Done = false;
    QKeychain::Error Error = QKeychain::NoError;
    QString ErrorText;
    QByteArray Data;
  };
  const auto answer = std::make_shared<TAnswer>();
  auto* job = new QKeychain::ReadPasswordJob(Service);
  job->setKey(origin);
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kRecallWaitMs, &loop, &QEventLoop::quit);
  Start(job, [answer](QKeychain::Job& done) {
    answer->Done = true;
    answer->Error = done.error();
    answer->ErrorText = done.errorString();
    answer->Data = static_cast<QKeychain::ReadPasswordJob&>(done).binaryData();
  });
  // A click must not start a second check inside the wait; input waits for it.
  if (!answer->Done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!answer->Done) {
    Notice = QStringLiteral("The keyring did not answer within %1 s: the password is not filled in.")
                 .arg(kRecallWaitMs / 1000);
    return std::nullopt;
  }
  if (answer->Error != QKeychain::NoError) {
    if (answer->Error != QKeychain::EntryNotFound)
      Notice = QStringLiteral("The keyring could not be read: %1").arg(answer->ErrorText);
    return std::nullopt;
  }
  return std::string(answer->Data.constData(), static_cast<std::size_t>(answer->Data.size()));
}

std::optional<TLogin> TCredentialStore::Recall(const QString& origin) {
  if (origin.isEmpty()) return std::nullopt;
  // The wait below runs events: the state stays whatever they do to the store.
  const std::shared_ptr<TState> held = state_;
  TState& state = *held;
  if (const auto kept = state.Session.find(origin); kept != state.Session.end()) return kept->second;
  if (const auto writing = state.Writing.find(origin); writing != state.Writing.end()) return writing->second.Login;
  QSettings settings = LoginsFile(state.Service);
  const QVariant user = settings.value(SettingsKey(origin));
  if (!user.isValid()) return std::nullopt;
  TLogin login{user.toString().toStdString(), {}};
  if (state.KeyringReachable()) login.Password = state.ReadPassword(origin).value_or(std::string());
  return login;
}

void TCredentialStore::Keep(const QString& origin, const TLogin& login, bool remember) {
  if (origin.isEmpty()) return;
  TState& state = *state_;
  QSettings settings = LoginsFile(state.Service);
  state.Session.erase(origin);
  state.Writing.erase(origin);  // an answer still due for it no longer counts
  const std::uint64_t keep = ++state.Keeps;
  if (!remember) {
    settings.remove(SettingsKey(origin));
    if (state.KeyringReachable()) {
      auto* job = new QKeychain::DeletePasswordJob(state.Service);
      job->setKey(origin);
      Start(job, [](QKeychain::Job&) {});
    }
    return;
  }
  if (!state.KeyringReachable()) {
    // No keyring: this run only, and the user is told once.
    settings.remove(SettingsKey(origin));
    state.Session[origin] = login;
    if (!state.ToldMissing) state.ToldMissing = state.MissingDue = true;
    return;
  }
  // The user name goes to the settings only once the keyring holds the
  // password, so that a later run never recalls half a login.
  state.Writing[origin] = {keep, login};
  auto* job = new QKeychain::WritePasswordJob(state.Service);
  job->setKey(origin);
  job->setBinaryData(QByteArray(login.Password.data(), static_cast<qsizetype>(login.Password.size())));
  Start(job, [weak = std::weak_ptr<TState>(state_), origin, keep](QKeychain::Job& done) {
    const std::shared_ptr<TState> state = weak.lock();
    if (!state) return;
    const auto writing = state->Writing.find(origin);
    if (writing == state->Writing.end() || writing->second.Keep != keep) return;
    const TLogin kept = std::move(writing->second.Login);
    state->Writing.erase(writing);
    QSettings settings = LoginsFile(state->Service);
    if (done.error() == QKeychain::NoError) {
      settings.setValue(SettingsKey(origin),
                        QString::fromUtf8(kept.Username.data(), static_cast<qsizetype>(kept.Username.size())));
      return;
    }
    // Refused: this run only, and the user is told.
    settings.remove(SettingsKey(origin));
    state->Session[origin] = kept;
    state->Notice = QStringLiteral("The keyring could not keep the password: %1").arg(done.errorString());
  });
}

QString TCredentialStore::TakeNotice() { return std::exchange(state_->Notice, QString()); }

bool TCredentialStore::TakeKeyringMissing() { return std::exchange(state_->MissingDue, false); }

QString TCredentialStore::KeyringMissingText() {
  return QStringLiteral("No desktop keyring is running: logins are remembered only until Halvorn ends.");
}

void TCredentialStore::ClearRunMemory() {
  state_->Session.clear();
  state_->ToldMissing = state_->MissingDue = false;
}

}  // namespace halvorn
