/*
 * Reads and writes the window's settings as typed values in one INI file. The accessors each open
 * a short-lived QSettings on the same path through Open, so the class itself holds only the
 * folder. QSettings objects on one file share their values within the process, so a getter sees
 * what a setter has just stored. The constructor brings in earlier files before any accessor can
 * run. Exchange bounds are checked when read, while credential rows of a draft are dropped when
 * written.
 */
#include "app/memory/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

#include "base/text.h"
#include "http/credential_mask.h"

namespace halvorn {

namespace {

// The keys keep the names earlier versions gave them, so that moving their
// files in is a plain copy.
namespace key {
constexpr char kUrls[] = "Window/Urls";
constexpr char kQueryType[] = "Window/QueryType";
constexpr char kAuthentication[] = "Window/Authentication";
constexpr char kSplitter[] = "Window/Splitter";
constexpr char kGeometry[] = "Window/Geometry";
constexpr char kWrapLines[] = "View/WrapLines";
constexpr char kLineNumbers[] = "View/LineNumbers";
constexpr char kFormattedBody[] = "View/FormattedBody";
constexpr char kCAFile[] = "Preferences/CAFile";
constexpr char kProxyMode[] = "Preferences/ProxyMode";
constexpr char kProxyUrl[] = "Preferences/ProxyUrl";
constexpr char kNoProxy[] = "Preferences/NoProxy";
constexpr char kRequestsFolder[] = "Preferences/RequestsFolder";
constexpr char kHistoryOnDisk[] = "Preferences/HistoryOnDisk";
// Seconds in the file, milliseconds in TExchangeSettings; the accessors convert.
constexpr char kTimeoutSeconds[] = "Exchange/TimeoutSeconds";
// MiB in the file, bytes in TExchangeSettings.
constexpr char kBodyLimitMiB[] = "Exchange/BodyLimitMiB";
constexpr char kKeyringNoticeDismissed[] = "Notices/KeyringMissingDismissed";
// The request editor's group and the keys within it.
constexpr char kRequestEditor[] = "RequestEditor";
constexpr char kDraftMethod[] = "method";
constexpr char kDraftDepth[] = "depth";
constexpr char kDraftText[] = "text";
constexpr char kDraftCrLf[] = "crlf";
constexpr char kDraftContentType[] = "contentType";
constexpr char kDraftHttp11[] = "http11";
constexpr char kDraftRows[] = "rows";
constexpr char kDraftRowName[] = "name";
constexpr char kDraftRowValue[] = "value";
}  // namespace key

// Within the configuration folder.
constexpr char kFile[] = "Halvorn/settings.conf";
// Copied in this order, so for a key found in both files the second one's value stands.
constexpr const char* kEarlierFiles[] = {"Halvorn/Halvorn.conf", "halvorn/halvorn.ini"};
// Differs from the current folder's name only in case, and is a separate folder where file names
// are case-sensitive.
constexpr char kEarlierExchangeFolder[] = "halvorn";

constexpr char kLoginsFile[] = "logins";

QString K(const char* key) { return QString::fromLatin1(key); }
// The length is passed along, so text with a zero byte inside is not cut short. S turns the value
// back into UTF-8.
QString Q(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }
// A missing value gives an empty string.
std::string S(const QVariant& value) { return value.toString().toStdString(); }

// The check wants a header line, so a colon is added to the name. Trimming first makes a row named
// "Authorization " count as "Authorization:" too.
bool IsSecretRow(const THeaderRow& row) { return IsCredentialHeaderLine(Trim(row.Name) + ":"); }

}  // namespace

// folder_ has to be set before the move, which builds all its paths from it.
TSettingsStore::TSettingsStore(QString configFolder) : folder_(std::move(configFolder)) { MoveEarlierFiles(); }

TSettingsStore& TSettingsStore::Shared() {
  // The folder is worked out once, at the first call; later calls return the same store.
  static TSettingsStore store([] {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : folder;
  }());
  return store;
}

QString TSettingsStore::FileName() const { return folder_ + QLatin1Char('/') + K(kFile); }

// QSettings cannot be copied; the returned temporary is built directly in the caller's place. Its
// destructor writes what was set, which is why one-line setters need no sync.
QSettings TSettingsStore::Open() const { return QSettings(FileName(), QSettings::IniFormat); }

// Runs at every construction but does nothing once the new file exists, so old values cannot
// overwrite newer ones.
void TSettingsStore::MoveEarlierFiles() {
  if (QFileInfo(FileName()).isFile()) return;
  QSettings settings = Open();
  QStringList moved;
  bool allRead = true;
  for (const char* name : kEarlierFiles) {
    const QString path = folder_ + QLatin1Char('/') + K(name);
    if (!QFileInfo(path).isFile()) continue;
    const QSettings earlier(path, QSettings::IniFormat);
    // allKeys gives full names with their groups, such as "Window/Urls", so the copies land under
    // the same groups.
    for (const QString& key : earlier.allKeys()) settings.setValue(key, earlier.value(key));
    // One file that fails to read keeps all of them, not just itself.
    allRead = allRead && earlier.status() == QSettings::NoError;
    moved.append(path);
  }
  if (moved.isEmpty()) return;
  // Forces the write now, so that the checks below judge the file on disk before any earlier one
  // is removed.
  settings.sync();
  // A file that could not be read whole, or a new file not written, keeps
  // the earlier ones for the next start.
  if (!allRead || settings.status() != QSettings::NoError || !QFileInfo(FileName()).isFile()) return;
  for (const QString& path : moved) QFile::remove(path);
  QDir(folder_).rmdir(K(kEarlierExchangeFolder));  // only when nothing else is in it
}

// The QSettings opened here shares pending values with any other on this file, so its sync covers
// their changes too.
bool TSettingsStore::Sync() {
  QSettings settings = Open();
  settings.sync();
  return settings.status() == QSettings::NoError;
}

void TSettingsStore::Clear() {
  QSettings settings = Open();
  settings.clear();
  settings.sync();
}

QStringList TSettingsStore::Urls() const { return Open().value(K(key::kUrls)).toStringList(); }
void TSettingsStore::SetUrls(const QStringList& urls) { Open().setValue(K(key::kUrls), urls); }

int TSettingsStore::QueryType() const { return Open().value(K(key::kQueryType), 0).toInt(); }
void TSettingsStore::SetQueryType(int index) { Open().setValue(K(key::kQueryType), index); }

bool TSettingsStore::Authentication() const { return Open().value(K(key::kAuthentication), false).toBool(); }
void TSettingsStore::SetAuthentication(bool on) { Open().setValue(K(key::kAuthentication), on); }

bool TSettingsStore::KeyringNoticeDismissed() const {
  return Open().value(K(key::kKeyringNoticeDismissed), false).toBool();
}
void TSettingsStore::SetKeyringNoticeDismissed(bool dismissed) {
  Open().setValue(K(key::kKeyringNoticeDismissed), dismissed);
}

QByteArray TSettingsStore::WindowGeometry() const { return Open().value(K(key::kGeometry)).toByteArray(); }
void TSettingsStore::SetWindowGeometry(const QByteArray& geometry) { Open().setValue(K(key::kGeometry), geometry); }

QByteArray TSettingsStore::SplitterState() const { return Open().value(K(key::kSplitter)).toByteArray(); }
void TSettingsStore::SetSplitterState(const QByteArray& state) { Open().setValue(K(key::kSplitter), state); }

TBodyViewSwitches TSettingsStore::ViewSwitches() const {
  const QSettings settings = Open();
  return {settings.value(K(key::kWrapLines), false).toBool(), settings.value(K(key::kLineNumbers), false).toBool(),
          settings.value(K(key::kFormattedBody), false).toBool()};
}
void TSettingsStore::SetViewSwitches(const TBodyViewSwitches& switches) {
  QSettings settings = Open();
  settings.setValue(K(key::kWrapLines), switches.WrapLines);
  settings.setValue(K(key::kLineNumbers), switches.LineNumbers);
  settings.setValue(K(key::kFormattedBody), switches.FormattedBody);
}

QString TSettingsStore::RequestsFolder() const {
  const QString folder = Open().value(K(key::kRequestsFolder)).toString();
  return folder.isEmpty() ? DefaultRequestsFolder() : folder;
}
// The comparison is by text: the default path with a slash added at its end counts as a chosen
// folder and is stored.
void TSettingsStore::SetRequestsFolder(const QString& folder) {
  // The default is not written down: it follows the data folder.
  if (folder.isEmpty() || folder == DefaultRequestsFolder())
    Open().remove(K(key::kRequestsFolder));
  else
    Open().setValue(K(key::kRequestsFolder), folder);
}

QString DefaultRequestsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvorn/requests");
}

QString TSettingsStore::CAFile() const { return Open().value(K(key::kCAFile)).toString(); }
void TSettingsStore::SetCAFile(const QString& file) { Open().setValue(K(key::kCAFile), file); }

int TSettingsStore::ProxyMode() const { return Open().value(K(key::kProxyMode), 0).toInt(); }
void TSettingsStore::SetProxyMode(int mode) { Open().setValue(K(key::kProxyMode), mode); }

bool TSettingsStore::HistoryOnDisk() const { return Open().value(K(key::kHistoryOnDisk), true).toBool(); }
void TSettingsStore::SetHistoryOnDisk(bool on) { Open().setValue(K(key::kHistoryOnDisk), on); }

QString TSettingsStore::ProxyUrl() const { return Open().value(K(key::kProxyUrl)).toString(); }
void TSettingsStore::SetProxyUrl(const QString& url) { Open().setValue(K(key::kProxyUrl), url); }

QString TSettingsStore::NoProxy() const { return Open().value(K(key::kNoProxy)).toString(); }
void TSettingsStore::SetNoProxy(const QString& hosts) { Open().setValue(K(key::kNoProxy), hosts); }

// The two bounds are checked separately, so one unusable value leaves the other in force. A
// missing key fails the conversion and keeps the default from TExchangeSettings.
TExchangeSettings TSettingsStore::ExchangeBounds() const {
  const QSettings settings = Open();
  TExchangeSettings bounds;
  bool ok = false;
  const double seconds = settings.value(K(key::kTimeoutSeconds)).toDouble(&ok);
  // Fractions count: 1.5 in the file gives 1500 ms. The upper bound of one day is 86400000 ms,
  // which still fits the 32-bit field.
  if (ok && seconds > 0 && seconds <= 86400) bounds.TimeoutMs = static_cast<std::int32_t>(seconds * 1000);
  const qulonglong mib = settings.value(K(key::kBodyLimitMiB)).toULongLong(&ok);
  // The bound of 2^24 MiB is checked before the shift; it makes 2^44 bytes, far from overflowing
  // 64 bits. The default of 1 GiB reads as 1024.
  if (ok && mib > 0 && mib <= (std::uint64_t{1} << 24)) bounds.MaxBodySize = mib << 20;
  return bounds;
}

// Dividing by 1000.0 keeps fractions, so 1500 ms is stored as 1.5. The shift drops any part of a
// MiB: 1572864 bytes are stored as 1.
void TSettingsStore::SetExchangeBounds(const TExchangeSettings& bounds) {
  QSettings settings = Open();
  settings.setValue(K(key::kTimeoutSeconds), bounds.TimeoutMs / 1000.0);
  settings.setValue(K(key::kBodyLimitMiB), static_cast<qulonglong>(bounds.MaxBodySize >> 20));
}

std::optional<TRequestDraft> TSettingsStore::RequestDraft() const {
  QSettings settings = Open();
  settings.beginGroup(K(key::kRequestEditor));
  // SetRequestDraft writes the method key with every draft, even when the method is empty, so its
  // absence means that no draft was stored.
  if (!settings.contains(K(key::kDraftMethod))) return std::nullopt;
  TRequestDraft draft;
  draft.Method = S(settings.value(K(key::kDraftMethod)));
  draft.Depth = S(settings.value(K(key::kDraftDepth)));
  draft.Text = S(settings.value(K(key::kDraftText)));
  draft.CrLf = settings.value(K(key::kDraftCrLf)).toBool();
  draft.ContentType = S(settings.value(K(key::kDraftContentType)));
  draft.Http11 = settings.value(K(key::kDraftHttp11)).toBool();
  const int rows = settings.beginReadArray(K(key::kDraftRows));
  for (int i = 0; i < rows; ++i) {
    settings.setArrayIndex(i);
    draft.Rows.push_back({S(settings.value(K(key::kDraftRowName))), S(settings.value(K(key::kDraftRowValue)))});
  }
  settings.endArray();
  return draft;
}

// Replaces the stored draft as a whole. Group and array calls must stay paired and nested, because
// each key is taken relative to the group or array then open.
void TSettingsStore::SetRequestDraft(const TRequestDraft& draft) {
  QSettings settings = Open();
  settings.beginGroup(K(key::kRequestEditor));
  // Empties the open group, so that rows of a longer earlier draft do not stay behind a shorter
  // one.
  settings.remove(QString());
  settings.setValue(K(key::kDraftMethod), Q(draft.Method));
  settings.setValue(K(key::kDraftDepth), Q(draft.Depth));
  settings.setValue(K(key::kDraftText), Q(draft.Text));
  settings.setValue(K(key::kDraftCrLf), draft.CrLf);
  settings.setValue(K(key::kDraftContentType), Q(draft.ContentType));
  settings.setValue(K(key::kDraftHttp11), draft.Http11);
  settings.beginWriteArray(K(key::kDraftRows));
  int index = 0;
  for (const THeaderRow& row : draft.Rows) {
    if (IsSecretRow(row)) continue;
    // The index moves only for rows that are written: with a credential row between two others,
    // those two get 0 and 1, leaving no gap to be read back as an empty row.
    settings.setArrayIndex(index++);
    settings.setValue(K(key::kDraftRowName), Q(row.Name));
    settings.setValue(K(key::kDraftRowValue), Q(row.Value));
  }
  settings.endArray();
  settings.endGroup();
  // Writes the draft out at once rather than when settings goes out of scope.
  settings.sync();
}

// Built from organization and application names, not from folder_: a TSettingsStore made on
// another folder does not move this file.
QSettings LoginsFile(const QString& service) { return QSettings(service, K(kLoginsFile)); }

}  // namespace halvorn
