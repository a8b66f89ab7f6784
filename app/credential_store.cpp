/*
 * Splits a login between two stores and falls back to memory: the user name goes to a settings
 * file, the password to the keyring, and both to session_ when the keyring cannot take the
 * password. Recall looks in session_ first, then in the settings, and asks the keyring last. Keep
 * writes the password before the name, so a failed write leaves no name behind. Keyring jobs are
 * asynchronous; Finish runs each one in a nested event loop, so other events of the thread are
 * handled while a caller waits. Failures are left as words in notice_ until TakeNotice fetches
 * them.
 */
#include "app/credential_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <cctype>
#include <utility>

#include "app/settings_store.h"
#include "base/text.h"

namespace halvorn {

namespace {

constexpr char kSecretService[] = "org.freedesktop.secrets";
constexpr int kKeyringWaitMs = 15000;

// Runs a keyring job to its end; false when it failed or did not end in time.
bool Finish(QKeychain::Job& job) {
  // The job lives on the caller's stack, and its error and data are read after it ends, so it must
  // not delete itself.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain file
  bool done = false;
  QEventLoop loop;
  // With loop as the receiver the connection ends with it, so a late signal cannot reach done
  // after this function has returned.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  QTimer::singleShot(kKeyringWaitMs, &loop, &QEventLoop::quit);
  job.start();
  // A job may finish inside start(). Its quit() would then come before exec() and have no effect,
  // and the loop would wait for the timer.
  if (!done) loop.exec();
  // A job cut off by the timer may have no error set yet, so done has to be tested as well.
  return done && job.error() == QKeychain::NoError;
}

// The settings key of an origin: "/" would open a settings group.
QString SettingsKey(const QString& origin) {
  return QStringLiteral("logins/") + QString::fromLatin1(QUrl::toPercentEncoding(origin));
}

}  // namespace

TCredentialStore::TCredentialStore(QString service) : service_(std::move(service)) {}

TCredentialStore& TCredentialStore::Shared() {
  static TCredentialStore store;
  return store;
}

bool TCredentialStore::KeyringReachable() {
  // QtKeychain reports a missing service as a generic error: ask the bus once.
  if (!keyring_) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    // A service that is not running but can be activated counts too, as the bus starts it on the
    // first call. Without a session bus the answer is false.
    keyring_ = names && (names->isServiceRegistered(QString::fromLatin1(kSecretService)).value() ||
                         names->activatableServiceNames().value().contains(QString::fromLatin1(kSecretService)));
  }
  return *keyring_;
}

std::optional<std::string> TCredentialStore::ReadPassword(const QString& origin) {
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(origin);
  if (!Finish(job)) {
    // A missing entry is an ordinary answer and gives no notice.
    if (job.error() != QKeychain::EntryNotFound)
      notice_ = QStringLiteral("The keyring could not be read: %1").arg(job.errorString());
    return std::nullopt;
  }
  const QByteArray data = job.binaryData();
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

bool TCredentialStore::WritePassword(const QString& origin, const std::string& password) {
  QKeychain::WritePasswordJob job(service_);
  job.setKey(origin);
  job.setBinaryData(QByteArray(password.data(), static_cast<qsizetype>(password.size())));
  if (Finish(job)) return true;
  notice_ = QStringLiteral("The keyring could not keep the password: %1").arg(job.errorString());
  return false;
}

void TCredentialStore::DeletePassword(const QString& origin) {
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(origin);
  Finish(job);
}

std::optional<TLogin> TCredentialStore::Recall(const QString& origin) {
  if (origin.isEmpty()) return std::nullopt;
  if (const auto kept = session_.find(origin); kept != session_.end()) return kept->second;
  QSettings settings = LoginsFile(service_);
  const QVariant user = settings.value(SettingsKey(origin));
  // An invalid value means no login is kept; an empty user name is valid and goes on.
  if (!user.isValid()) return std::nullopt;
  TLogin login{user.toString().toStdString(), {}};
  if (KeyringReachable()) login.Password = ReadPassword(origin).value_or(std::string());
  return login;
}

void TCredentialStore::Keep(const QString& origin, const TLogin& login, bool remember) {
  if (origin.isEmpty()) return;
  QSettings settings = LoginsFile(service_);
  // Recall prefers session_, so an older login left there would hide the one stored below.
  session_.erase(origin);
  if (!remember) {
    settings.remove(SettingsKey(origin));
    if (KeyringReachable()) DeletePassword(origin);
    return;
  }
  if (KeyringReachable() && WritePassword(origin, login.Password)) {
    settings.setValue(SettingsKey(origin),
                      QString::fromUtf8(login.Username.data(), static_cast<qsizetype>(login.Username.size())));
    return;
  }
  // No keyring, or it failed: this run only, and the user is told.
  settings.remove(SettingsKey(origin));
  session_[origin] = login;
  // When the keyring is there but the write failed, WritePassword has already set the notice.
  if (!KeyringReachable() && !toldMissing_) {
    toldMissing_ = true;
    notice_ = QStringLiteral("No desktop keyring is running: logins are remembered only until Halvorn ends.");
  }
}

QString TCredentialStore::TakeNotice() { return std::exchange(notice_, QString()); }

}  // namespace halvorn
