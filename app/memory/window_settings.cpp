#include "app/memory/window_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QStringListModel>

#include <algorithm>
#include <limits>

#include "app/lineview/memo_text.h"
#include "app/memory/settings_store.h"
#include "http/credential_mask.h"
#include "http/url.h"

namespace halvorn {
namespace {

// The password of a manual proxy lives here for the session only.
QString& SessionProxyPassword() {
  static QString password;
  return password;
}

// The share of the screen a first start takes.
constexpr double kFirstStartShare = 0.6;

}  // namespace

QString UrlWithoutPassword(const QString& url) {
  return BytesToQString(UrlWithoutPassword(std::string_view(QStringToBytes(url))));
}

QStringList RecentUrls(QStringList urls, const QString& newest, int max) {
  urls.removeAll(newest);
  urls.prepend(newest);
  while (urls.size() > max) urls.removeLast();
  return urls;
}

TWindowPreferences TWindowPreferences::Load() {
  const TSettingsStore& store = TSettingsStore::Shared();
  TWindowPreferences p;
  // The bounds live with the exchange settings, which the window reads.
  const TExchangeSettings bounds = store.ExchangeBounds();
  p.TimeoutSeconds = std::max(1, static_cast<int>(bounds.TimeoutMs / 1000));
  p.BodyLimitMiB = static_cast<int>(std::min<std::uint64_t>(bounds.MaxBodySize >> 20, std::numeric_limits<int>::max()));
  p.CAFile = store.CAFile();
  p.ProxyMode = static_cast<TProxyMode>(store.ProxyMode());
  p.ProxyUrl = store.ProxyUrl();
  p.NoProxy = store.NoProxy();
  p.RequestsFolder = store.RequestsFolder();
  p.HistoryOnDisk = store.HistoryOnDisk();
  // The stored URL holds no password; the session's is put back in.
  const QString password = SessionProxyPassword();
  if (!password.isEmpty() && p.ProxyUrl == UrlWithoutPassword(p.ProxyUrl)) {
    const qsizetype at = p.ProxyUrl.lastIndexOf(QLatin1Char('@'));
    if (at > 0) p.ProxyUrl.insert(at, QLatin1Char(':') + password);
  }
  if (p.TimeoutSeconds < 1) p.TimeoutSeconds = 90;
  if (p.BodyLimitMiB < 1) p.BodyLimitMiB = 1024;
  return p;
}

void TWindowPreferences::Save() const {
  TSettingsStore& store = TSettingsStore::Shared();
  store.SetExchangeBounds({static_cast<std::int32_t>(TimeoutSeconds) * 1000, std::uint64_t(BodyLimitMiB) << 20});
  store.SetCAFile(CAFile);
  store.SetProxyMode(static_cast<int>(ProxyMode));
  const QString stored = UrlWithoutPassword(ProxyUrl);
  store.SetProxyUrl(stored);
  store.SetNoProxy(NoProxy);
  store.SetRequestsFolder(RequestsFolder);
  store.SetHistoryOnDisk(HistoryOnDisk);
  // What the stored URL lost is the password: kept in memory only.
  SessionProxyPassword().clear();
  if (stored != ProxyUrl) {
    const TUrl url = ReadUrl(Trim(QStringToBytes(ProxyUrl)), kProxyUrl);
    SessionProxyPassword() = BytesToQString(url.Password);
  }
}

TProxySettings TWindowPreferences::Proxy() const {
  TProxySettings settings;
  settings.Origin = "Preferences";
  switch (ProxyMode) {
    case TProxyMode::Environment:
      break;
    case TProxyMode::None:
      settings.Proxy = std::string();
      break;
    case TProxyMode::Manual:
      settings.Proxy = QStringToBytes(ProxyUrl);
      if (!NoProxy.isEmpty()) settings.NoProxy = QStringToBytes(NoProxy);
      break;
  }
  return settings;
}

TWindowMemory::TWindowMemory(QMainWindow* window)
    : QObject(window), window_(window), urls_(new QStringListModel(this)) {
  setObjectName(QStringLiteral("WindowMemory"));
  if (auto* field = window->findChild<QLineEdit*>(QStringLiteral("lblEditURL"))) {
    auto* completer = new QCompleter(urls_, field);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    field->setCompleter(completer);
  }
  Restore();
  window->installEventFilter(this);
}

QStringList TWindowMemory::Urls() const { return urls_->stringList(); }

void TWindowMemory::RememberUrl(const QString& url) {
  if (url.isEmpty()) return;
  urls_->setStringList(RecentUrls(urls_->stringList(), UrlWithoutPassword(url), kMaxUrls));
  TSettingsStore::Shared().SetUrls(urls_->stringList());
}

void TWindowMemory::Restore() {
  const TSettingsStore& store = TSettingsStore::Shared();
  urls_->setStringList(store.Urls().mid(0, kMaxUrls));
  auto* field = window_->findChild<QLineEdit*>(QStringLiteral("lblEditURL"));
  if (field && !urls_->stringList().isEmpty()) field->setText(urls_->stringList().front());
  if (auto* combo = window_->findChild<QComboBox*>(QStringLiteral("ComboBox1"))) {
    const int index = store.QueryType();
    if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
  }
  if (auto* box = window_->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))) box->setChecked(store.Authentication());
  if (auto* splitter = window_->findChild<QSplitter*>(QStringLiteral("splitterResponse")))
    splitter->restoreState(store.SplitterState());
  if (!window_->restoreGeometry(store.WindowGeometry())) {
    // First start: about 60% of the screen, in its middle.
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      const QSize size(static_cast<int>(area.width() * kFirstStartShare),
                       static_cast<int>(area.height() * kFirstStartShare));
      window_->resize(size.expandedTo(window_->minimumSizeHint()));
      window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
  }
}

void TWindowMemory::Save() {
  if (!window_) return;
  TSettingsStore& store = TSettingsStore::Shared();
  if (auto* combo = window_->findChild<QComboBox*>(QStringLiteral("ComboBox1")))
    store.SetQueryType(combo->currentIndex());
  if (auto* box = window_->findChild<QCheckBox*>(QStringLiteral("CheckBox1")))
    store.SetAuthentication(box->isChecked());
  if (auto* splitter = window_->findChild<QSplitter*>(QStringLiteral("splitterResponse")))
    store.SetSplitterState(splitter->saveState());
  store.SetWindowGeometry(window_->saveGeometry());
}

bool TWindowMemory::eventFilter(QObject* watched, QEvent* event) {
  // The type first: the filter also sees the events of the window's own
  // construction, when the object is no QMainWindow yet.
  if (event->type() == QEvent::Close && watched == window_) Save();
  return QObject::eventFilter(watched, event);
}

}  // namespace halvorn
