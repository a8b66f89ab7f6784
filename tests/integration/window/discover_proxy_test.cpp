// The Discover window takes its proxy as a check does: the one set in
// Preferences, else the environment's. Walked against Apache through the
// real tinyproxy of the integration run.
#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>

#include "app/discover/discover_run.h"
#include "app/discover/frmDiscover.h"
#include "app/frmMainForm.h"
#include "app/memory/window_settings.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/integration/window/window_support.h"

namespace halvorn::integration {

// Runs one discovery per data row, with the proxy preferences and http_proxy set differently each
// time, and checks which hop every recorded exchange took. A row's settings are saved and exported
// before the main window is built, since the form is handed neither. The Discover window is then
// opened through its menu action, and its result is read once Finished arrives. Both settings
// outlive the form, so cleanup resets them between rows.
class DiscoverProxyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    REQUIRE_SERVER("apache");
    REQUIRE_SERVER("tinyproxy");
  }
  // Qt Test calls this after each data row, even one that failed halfway, so no row inherits the
  // proxy of the one before.
  void cleanup() {
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) ::unsetenv(name);
    TWindowPreferences().Save();
  }

  void discoverGoesThroughTheProxyOfPreferencesElseTheEnvironments_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("preferred");  // the Preferences proxy (Manual)
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("expectedHop");  // "" for a direct exchange
    QTest::addColumn<QString>("expectedOrigin");
    const QString proxy = QStringLiteral("127.0.0.1:") + ServerValue("tinyproxy_port");
    const QString closed = QStringLiteral("http://127.0.0.1:") + QString::fromStdString(testing::ClosedPort());
    using Mode = TWindowPreferences::TProxyMode;
    QTest::newRow("Preferences name the proxy; the environment's is dead")
        << int(Mode::Manual) << QStringLiteral("http://") + proxy << closed << proxy << QStringLiteral("Preferences");
    // The environment's proxy works here, so only the empty hop shows that it was ignored.
    QTest::newRow("Preferences say none; the environment names the proxy")
        << int(Mode::None) << QString() << QStringLiteral("http://") + proxy << QString() << QString();
    QTest::newRow("Preferences leave it to the environment")
        << int(Mode::Environment) << QString() << QStringLiteral("http://") + proxy << proxy
        << QStringLiteral("http_proxy");
  }
  void discoverGoesThroughTheProxyOfPreferencesElseTheEnvironments() {
    QFETCH(int, mode);
    QFETCH(QString, preferred);
    QFETCH(QString, environment);
    QFETCH(QString, expectedHop);
    QFETCH(QString, expectedOrigin);
    TWindowPreferences preferences;
    preferences.ProxyMode = static_cast<TWindowPreferences::TProxyMode>(mode);
    preferences.ProxyUrl = preferred;
    preferences.Save();
    ::setenv("http_proxy", environment.toUtf8().constData(), 1);

    TMainForm form;
    form.show();
    Child<QLineEdit>(&form, "lblEditURL")->setText(ApacheUrl("/"));
    Child<QAction>(&form, "DiscoverServer")->trigger();
    auto* window = Child<TDiscoverWindow>(&form, "DiscoverWindow");
    // Connected before the start; wait then runs the event loop for up to 60 seconds and fails the
    // row on a time-out.
    QSignalSpy finished(&window->Run(), &TDiscoverRun::Finished);
    window->StartDiscovery();
    QVERIFY(finished.wait(60000));

    const TDiscoveryResult& result = window->Run().Result();
    QVERIFY2(result.Failure == TFailureKind::None, result.Failure.Text.c_str());
    int exchanges = 0;
    for (const TDiscoveryStep& step : result.Steps)
      for (std::size_t i = 0; i < step.Exchanges.size(); ++i) {
        const TExchangeRecord& e = step.Exchanges[i];
        ++exchanges;
        // Compared before the resend exemption below, so an attempt that was dropped must name the
        // same proxy too.
        QCOMPARE(QString::fromStdString(e.Proxy), expectedHop);
        QCOMPARE(QString::fromStdString(e.ProxyOrigin), expectedOrigin);
        // tinyproxy may close a kept connection without saying so: the
        // attempt that met the close is kept, and the request went again.
        const bool resent = e.ReusedConnection && e.Failure == TFailureKind::ConnectionClosed &&
                            e.ResponseHead.empty() && i + 1 < step.Exchanges.size();
        // With two exchanges in a step, the first may lack a head (0 + 1 < 2), but the last never
        // may (1 + 1 < 2 is false).
        QVERIFY2(resent || !e.ResponseHead.empty(), e.Failure.Text.c_str());  // Apache answered
      }
    // Without this floor, a result with no exchanges would pass, as the loops would check nothing.
    QVERIFY(exchanges >= 2);
  }
};

}  // namespace halvorn::integration

HALVORN_GUI_TEST_MAIN(halvorn::integration::DiscoverProxyTest)

#include "discover_proxy_test.moc"
