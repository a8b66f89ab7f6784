#pragma once
// What the main window remembers between runs (in the settings store): the
// last URLs, which the URL field completes from, the query type, the
// authentication box, the window's geometry and the line between the two
// boxes; and the Preferences. A first start sizes the window to about 60% of
// the screen. No password is ever written: the password of a
// URL's user information is dropped before the URL is kept.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "http/proxy.h"

class QMainWindow;
class QStringListModel;

namespace halvorn {

// The URL without the password of its user information.
QString UrlWithoutPassword(const QString& url);

// The newest URL first, no duplicates, at most max of them.
QStringList RecentUrls(QStringList urls, const QString& newest, int max);

// The window's Preferences.
struct TWindowPreferences {
  enum class TProxyMode { Environment, None, Manual };
  int TimeoutSeconds = 90;
  int BodyLimitMiB = 1024;
  QString CAFile;  // empty: the bundle found beside the program or the system's
  TProxyMode ProxyMode = TProxyMode::Environment;
  QString ProxyUrl;           // for Manual; its password, if any, is kept only for the session
  QString NoProxy;            // for Manual
  QString RequestsFolder;     // where request files are kept
  bool HistoryOnDisk = true;  // off: the history lives for the run only, and its file goes

  static TWindowPreferences Load();
  void Save() const;
  // The proxy settings for the transport.
  TProxySettings Proxy() const;
};

// Restores the window's state when made and keeps it from then on: the URL
// is added to the history when a Check got an answer, the rest is saved when
// the window closes.
class TWindowMemory : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxUrls = 20;
  explicit TWindowMemory(QMainWindow* window);

  void RememberUrl(const QString& url);
  void Save();
  QStringList Urls() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Restore();
  QPointer<QMainWindow> window_;
  QStringListModel* urls_;
};

}  // namespace halvorn
