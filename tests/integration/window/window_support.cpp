/*
 * Gives the window tests their servers, dialog answers and header reading. TServerEnv holds what
 * is known of this run's servers: REQUIRE_SERVER asks MissingServer for a reason to skip, and the
 * URL functions take ports and names from the same source. The two Answer functions do nothing to
 * a window themselves; they return a function that fills a dialog and presses a button once it is
 * open. StatusLineCodes turns the header memo into a list of codes to compare.
 */
#include "tests/integration/window/window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <cstdlib>

#include "app/frmCustomQuery.h"
#include "app/frmUserAuth.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {

bool UnderCI() {
  const char* ci = std::getenv("CI");
  // getenv gives null when CI is unset, and a std::string must not be made from null. Values other
  // than "true", such as "1", count as not CI.
  return ci != nullptr && std::string(ci) == "true";
}

QString MissingServer(const char* name) {
  const TServerEnv& env = TServerEnv::Get();
  if (!env.Loaded()) {
    return QStringLiteral("no %1: the servers are started by ctest (integration_servers_start)")
        .arg(QString::fromStdString(env.File()));
  }
  const std::string state = env.Value(name);
  if (state == "ok") return {};
  return QStringLiteral("%1 was not started (%2); run scripts/install-deps.sh")
      .arg(QString::fromLatin1(name), state.empty() ? QStringLiteral("unknown") : QString::fromStdString(state));
}

QString ServerValue(const std::string& key) { return QString::fromStdString(TServerEnv::Get().Value(key)); }

QString ApacheUrl(const std::string& path) {
  // The path follows the port directly, so it has to begin with a slash. Both are put in by one
  // arg() call, so percent signs in the path, as in %20, are not taken for place markers.
  return QStringLiteral("http://127.0.0.1:%1%2").arg(ServerValue("apache_http_port"), QString::fromStdString(path));
}

QString ApacheTlsUrl(const std::string& path) {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(ServerValue("apache_https_port"), QString::fromStdString(path));
}

QString RadicaleUrl(const std::string& path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(ServerValue("radicale_port"), QString::fromStdString(path));
}

QString LighttpdUrl(const std::string& path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(ServerValue("lighttpd_port"), QString::fromStdString(path));
}

QString RadicaleBookUrl() {
  return RadicaleUrl("/" + TServerEnv::Get().Value("card_user") + "/" + TServerEnv::Get().Value("card_book") + "/");
}

halvorn::testing::ModalAnswers::Answer AnswerCredentials(const QString& user, const QString& password, bool ok) {
  // Captured by value, because this runs after AnswerCredentials has returned. False tells the
  // caller that the window is not the dialog meant here.
  return [user, password, ok](QWidget* modal) {
    auto* dialog = qobject_cast<TUserAuth*>(modal);
    if (dialog == nullptr) return false;
    Child<QLineEdit>(dialog, "authUsername")->setText(user);
    Child<QLineEdit>(dialog, "authPassword")->setText(password);
    Child<QCheckBox>(dialog, "StoreAuth")->setChecked(false);
    Child<QPushButton>(dialog, ok ? "btnOK" : "btnCancel")->click();
    return true;
  };
}

halvorn::testing::ModalAnswers::Answer AnswerCustomQuery(const QString& method, const QString& depth,
                                                         const QString& text) {
  return [method, depth, text](QWidget* modal) {
    auto* dialog = qobject_cast<TCustomQuery*>(modal);
    if (dialog == nullptr) return false;
    // Picked by item text: a missing item leaves -1 and no line, which the
    // server's answer then shows.
    auto* methods = Child<QComboBox>(dialog, "QuerySelect");
    auto* depths = Child<QComboBox>(dialog, "DepthSelect");
    methods->setCurrentIndex(methods->findText(method));
    depths->setCurrentIndex(depths->findText(depth));
    Child<QPlainTextEdit>(dialog, "QueryText")->setPlainText(text);
    Child<QPushButton>(dialog, "btnSend")->click();
    return true;
  };
}

QList<int> StatusLineCodes(const QString& headers) {
  // With MultilineOption ^ matches at the start of each line, so "HTTP/1.1 401 Unauthorized" and a
  // later "HTTP/1.1 207 Multi-Status" give {401, 207}. Text without a status line gives an empty
  // list.
  static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\d\\.\\d (\\d{3})"),
                                             QRegularExpression::MultilineOption);
  QList<int> codes;
  for (auto it = statusLine.globalMatch(headers); it.hasNext();) codes << it.next().captured(1).toInt();
  return codes;
}

}  // namespace halvorn::integration
