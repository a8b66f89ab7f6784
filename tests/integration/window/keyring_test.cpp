// Remembered logins against the real Secret Service the integration run
// starts (gnome-keyring-daemon on a private session bus, with its own HOME
// and XDG folders): kept for one origin only, the password in the keyring
// and in no file.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QtTest>
#include <cstdlib>

#include "app/memory/credential_store.h"
#include "http/url.h"
#include "tests/integration/servers.h"

namespace {

using halvorn::TCredentialStore;
using halvorn::integration::TServerEnv;

class KeyringTest : public QObject {
  Q_OBJECT

 private slots:
  void rememberedForOneOriginOnly() {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString service = QStringLiteral("Halvorn keyring test ") + pid;
    const std::string password = "Kr-" + pid.toStdString() + "-unique Secret";
    const QString origin =
        QString::fromStdString(halvorn::ReadUrl("https://One.example/dav/", halvorn::kRequestUrl).Origin().Text());
    QCOMPARE(origin, QStringLiteral("https://one.example:443"));
    {
      TCredentialStore store(service);
      store.Keep(origin, {"bob", password}, true);
      // The keyring takes the password in the background.
      QTRY_COMPARE(TCredentialStore::KeyringJobsRunning(), 0);
      QCOMPARE(store.TakeNotice(), QString());
    }
    TCredentialStore later(service);  // as in a new run: nothing held in memory
    const auto login = later.Recall(origin);
    QVERIFY(login.has_value());
    QCOMPARE(login->Username, std::string("bob"));
    QCOMPARE(login->Password, password);
    for (const char* other : {"https://two.example:443", "http://one.example:80", "https://one.example:8443"})
      QVERIFY2(!later.Recall(QString::fromLatin1(other)).has_value(), other);
    QCOMPARE(later.TakeNotice(), QString());

    // The user name is in the settings, the password in no file of the test's HOME and XDG folders.
    bool userSeen = false;
    const QString top = QString::fromStdString(TServerEnv::Get().Value("keyring_home")) + QStringLiteral("/..");
    QDirIterator files(top, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
      QFile file(files.next());
      if (!files.fileInfo().isFile() || !file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.readAll();
      ++read;
      QVERIFY2(!bytes.contains(QByteArray::fromStdString(password)), qPrintable(file.fileName()));
      userSeen = userSeen || (file.fileName().endsWith(QStringLiteral(".conf")) && bytes.contains("bob"));
    }
    QVERIFY(read > 0);
    QVERIFY(userSeen);

    later.Keep(origin, {}, false);
    QVERIFY(!TCredentialStore(service).Recall(origin).has_value());
    QTRY_COMPARE(TCredentialStore::KeyringJobsRunning(), 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const TServerEnv& env = TServerEnv::Get();
  if (env.Value("keyring") != "ok") {
    const char* ci = std::getenv("CI");
    std::fprintf(stderr, "no Secret Service in %s\n", env.File().c_str());
    return ci && std::string(ci) == "true" ? 1 : 77;
  }
  // The keyring daemon's own bus, HOME and XDG folders, so that nothing of
  // the user's desktop is read or written.
  setenv("DBUS_SESSION_BUS_ADDRESS", env.Value("keyring_bus").c_str(), 1);
  setenv("HOME", env.Value("keyring_home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", env.Value("keyring_config").c_str(), 1);
  setenv("XDG_DATA_HOME", env.Value("keyring_data").c_str(), 1);
  setenv("XDG_CACHE_HOME", env.Value("keyring_cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", env.Value("keyring_runtime").c_str(), 1);
  QApplication app(argc, argv);
  KeyringTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "keyring_test.moc"
