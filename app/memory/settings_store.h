#pragma once
// What the window remembers between runs, in one file that only this class
// opens: Halvorn/settings.conf in the user's configuration folder
// (~/.config). Every key is named once, in settings_store.cpp, and serves
// both the reading and the writing of its setting.
//
// Earlier versions wrote Halvorn/Halvorn.conf (the window, the Preferences
// and the request editor) and halvorn/halvorn.ini (the exchange's bounds).
// While the new file is missing, a start copies every value of those files
// into it and removes them only once it is written; when it cannot be
// written they stay for the next start.
//
// Logins keep their own file, Halvorn/logins.conf (LoginsFile): its entries
// are keyed by origin and pair with the keyring's passwords, so a user can
// delete the remembered logins alone without losing the window's state.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/memory/exchange_settings.h"
#include "format/editor_draft.h"

namespace halvorn {

// The View menu's switches of the response boxes.
struct TBodyViewSwitches {
  bool WrapLines = false;
  bool LineNumbers = false;
  bool FormattedBody = false;
};

class TSettingsStore {
 public:
  // The settings under configFolder (the folder that holds Halvorn/), made
  // from earlier versions' files there on a first start.
  explicit TSettingsStore(QString configFolder);

  // The store of the user's configuration folder, for the whole run.
  static TSettingsStore& Shared();

  QString FileName() const;
  // Writes what is pending; false when the file could not be written.
  bool Sync();
  // Forgets every setting, as before a first start.
  void Clear();

  // The URL history, newest first.
  QStringList Urls() const;
  void SetUrls(const QStringList& urls);
  // The main window's query type, authentication box, geometry and the line
  // between its two boxes.
  int QueryType() const;
  void SetQueryType(int index);
  bool Authentication() const;
  void SetAuthentication(bool on);
  QByteArray WindowGeometry() const;
  void SetWindowGeometry(const QByteArray& geometry);
  QByteArray SplitterState() const;
  void SetSplitterState(const QByteArray& state);
  // Wrap Lines, Line Numbers and Formatted Body; all off on a first start.
  TBodyViewSwitches ViewSwitches() const;
  void SetViewSwitches(const TBodyViewSwitches& switches);

  // The Preferences: the CA file, the proxy mode (as TWindowPreferences
  // numbers it), the proxy URL without its password and the no-proxy list.
  QString CAFile() const;
  void SetCAFile(const QString& file);
  int ProxyMode() const;
  void SetProxyMode(int mode);
  QString ProxyUrl() const;
  void SetProxyUrl(const QString& url);
  QString NoProxy() const;
  void SetNoProxy(const QString& hosts);
  // The folder the Requests panel shows and Save Request writes to; the
  // default (DefaultRequestsFolder) when none was chosen.
  QString RequestsFolder() const;
  void SetRequestsFolder(const QString& folder);
  // Whether the history is kept in its file across runs (on unless set).
  bool HistoryOnDisk() const;
  void SetHistoryOnDisk(bool on);

  // The exchange's time-out and body limit, each falling back to its
  // default when missing or unusable.
  TExchangeSettings ExchangeBounds() const;
  void SetExchangeBounds(const TExchangeSettings& bounds);

  // The user asked not to be told again that no keyring keeps logins.
  bool KeyringNoticeDismissed() const;
  void SetKeyringNoticeDismissed(bool dismissed);

  // The request editor's last request; none when nothing was sent yet.
  // Authorization and Proxy-Authorization rows are never written down.
  std::optional<TRequestDraft> RequestDraft() const;
  void SetRequestDraft(const TRequestDraft& draft);

 private:
  QSettings Open() const;
  void MoveEarlierFiles();

  QString folder_;
};

// Halvorn/requests/ in the user's data folder (~/.local/share).
QString DefaultRequestsFolder();

// The file of the remembered user names of a keyring service ("Halvorn" for
// the window): Halvorn/logins.conf in the user's configuration folder.
QSettings LoginsFile(const QString& service);

}  // namespace halvorn
