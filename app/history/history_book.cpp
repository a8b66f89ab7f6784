/*
 * Keeps the history of exchanges in memory and, if asked, in a file. One thread reads the file at
 * the start, and changes made meanwhile wait in whileLoading_ until FinishLoading has taken over
 * the loaded store. A second thread writes snapshots, so store_ itself stays with the object's own
 * thread; writeLock_ guards what the two share. Queries and runs add entries in groups, then
 * report Changed and ask for a save. The free functions read entries back: their status, the
 * request to send again, and a HAR document.
 */
#include "app/history/history_book.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include "app/checkserver/check_server_run.h"
#include "app/discover/discover_run.h"
#include "app/lineview/memo_text.h"
#include "discovery/multistatus_reader.h"
#include "format/har.h"
#include "http/credential_mask.h"
#include "http/url.h"

namespace halvorn {

namespace {

constexpr std::string_view kSafe[] = {"GET", "HEAD", "OPTIONS", "TRACE", "PROPFIND", "REPORT", "SEARCH"};

}  // namespace

// The table is in upper case, so the method is raised first and "propfind" counts as safe too. A
// method not listed counts as unsafe.
bool IsSafeMethod(std::string_view method) {
  return std::find(std::begin(kSafe), std::end(kSafe), UpperCase(method)) != std::end(kSafe);
}

std::uint32_t StatusCodeOf(const THistoryEntry& entry, std::string* text) {
  std::string_view status;
  for (const std::string& line : entry.Exchange.ResponseHead)
    if (line.starts_with("HTTP/")) status = line;
  // The head may hold several status lines, such as a 100 before the 207; the loop has kept the
  // last. The text is left untouched if the code is 0.
  const int code = StatusCodeOf(status);
  // The words after "HTTP/1.1 207 ".
  if (text != nullptr && code != 0) {
    // In "HTTP/1.1 207 Multi-Status" the search from the first space (8) finds the second at 12,
    // and the words start at 13. "HTTP/2 200" has no second space and gives empty words.
    const std::size_t words = status.find(' ', status.find(' ') + 1);
    *text = words == std::string_view::npos ? std::string() : std::string(status.substr(words + 1));
  }
  return static_cast<std::uint32_t>(code);
}

TRequestAgain RequestAgain(const TExchangeRecord& exchange) {
  TRequestAgain again;
  TLineList lines = TextToLines(exchange.RequestHead);
  if (lines.empty()) {
    again.Error = "The history holds no request for this entry.";
    return again;
  }
  // A copy that must outlive the version below, which may be a view into it.
  const std::string requestLine = lines.front();
  const std::string_view version = SeparateRight(SeparateRight(requestLine, " "), " ");
  again.Request.Method = std::string(SeparateLeft(requestLine, " "));
  // "HTTP/1.1" gives "1.1" once its first five characters are cut; a request line without a
  // version counts as 1.0.
  again.Request.Version = version.starts_with("HTTP/") ? std::string(version.substr(5)) : "1.0";
  // The target comes from the recorded URL, not from the request line, and without its password.
  again.Request.Url = ReadUrl(UrlWithoutPassword(exchange.Url), kRequestUrl);
  if (!again.Request.Url.Error.empty()) {
    again.Error = again.Request.Url.Error;
    return again;
  }
  // The lines go as they went: each takes the place of the transport's own
  // line of its name, so the same head goes out. The transport writes a
  // body's label just before its Content-Length; a Content-Type line
  // elsewhere was the caller's and goes back among the lines.
  again.Request.ContentType.clear();
  std::vector<std::string> leftOut;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    // Only the first Content-Type directly followed by Content-Length is taken as the body's
    // label; a second such pair stays among the lines.
    if (StartsWithNoCase(line, "Content-Type:") && i + 1 < lines.size() &&
        StartsWithNoCase(lines[i + 1], "Content-Length:") && again.Request.ContentType.empty()) {
      again.Request.ContentType = Trim(SeparateRight(line, ":"));
      continue;
    }
    if (IsCredentialHeaderLine(line)) {
      // A proxy's credentials do not set this flag: it tells only that the request itself carried
      // an Authorization line.
      if (StartsWithNoCase(line, "Authorization:")) again.Authorized = true;
      continue;  // the transport writes them again from the credentials and the proxy's setting
    }
    if (IsCookieHeaderLine(line)) {
      leftOut.push_back(Trim(SeparateLeft(line, ":")));
      continue;  // its value was never kept
    }
    again.Request.HeaderLines.push_back(line);
  }
  if (!leftOut.empty()) again.Notice = "The history keeps no cookie values: the Cookie line was left out.";
  if (exchange.RequestBody) again.Request.Body = *exchange.RequestBody;
  return again;
}

THistoryBook::THistoryBook(QString file, bool onDisk, QObject* parent)
    : QObject(parent), file_(std::move(file)), onDisk_(onDisk), store_(QStringToBytes(file_)) {
  // The writer runs even when nothing is kept on disk, since SetOnDisk can turn that on later;
  // until then it sleeps.
  writer_ = std::thread(&THistoryBook::Write, this);
  if (!onDisk_) return;
  loading_ = true;
  reader_ = std::thread([this] {
    // The thread fills read_ and readProblem_ alone and leaves store_ be. They are taken over
    // after the join in FinishLoading.
    read_ = THistoryStore(QStringToBytes(file_));
    readProblem_ = read_.Load();
    QMetaObject::invokeMethod(this, &THistoryBook::FinishLoading, Qt::QueuedConnection);
  });
}

THistoryBook::~THistoryBook() {
  if (reader_.joinable()) reader_.join();
  {
    // The flag is set under the lock, or the writer could test it, miss the notify and sleep on,
    // and the join below would not return.
    std::lock_guard lock(writeLock_);
    quit_ = true;  // what is due is written first
  }
  writeDue_.notify_all();
  writer_.join();
}

QString THistoryBook::HistoryFile() {
  // The generic location does not include the application's name, so the path adds a folder of its
  // own.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Halvorn/history.json");
}

void THistoryBook::FinishLoading() {
  // Save may have finished the loading already; the call queued by the reader then finds nothing
  // to do.
  if (!loading_) return;
  reader_.join();
  // Cleared before the waiting changes run, so that a SaveLater among them takes its snapshot
  // instead of queueing again. They run in the order they came, on the loaded store, which
  // replaces the one from the constructor.
  loading_ = false;
  store_ = std::move(read_);
  loadProblem_ = QString::fromStdString(readProblem_);
  std::vector<std::function<void()>> changes = std::move(whileLoading_);
  for (const auto& change : changes) change();
  emit Loaded();
  emit Changed();
}

void THistoryBook::WhenLoaded(std::function<void()> change) {
  if (loading_)
    whileLoading_.push_back(std::move(change));
  else
    change();
}

void THistoryBook::SetOnDisk(bool on) {
  if (on == onDisk_) return;
  onDisk_ = on;
  if (on) {
    Save();
  } else {
    // A write still under way would put the file back after its removal, so it is waited for
    // first. The entries in memory stay.
    StopWriting();
    QFile::remove(file_);
  }
}

void THistoryBook::AddQuery(const std::vector<TExchangeRecord>& exchanges, std::string_view body) {
  if (exchanges.empty()) return;
  const auto add = [this](const std::vector<TExchangeRecord>& exchanges, std::string_view body) {
    // With three exchanges, as after two redirects, all share a new group labelled by the last
    // one's method and URL, and only the last gets the body. A single exchange has group 0 and no
    // label.
    const std::uint64_t group = exchanges.size() > 1 ? store_.NewGroup() : 0;
    const std::string label = exchanges.back().Method + " " + UrlWithoutPassword(exchanges.back().Url);
    for (std::size_t i = 0; i < exchanges.size(); ++i)
      store_.Add(exchanges[i], i + 1 == exchanges.size() ? body : std::string_view(), group,
                 group != 0 ? std::string_view(label) : std::string_view());
    emit Changed();
    SaveLater();
  };
  // Copies are made only to wait for the reading: a large body is not copied twice.
  if (loading_)
    whileLoading_.push_back([add, exchanges, body = std::string(body)] { add(exchanges, body); });
  else
    add(exchanges, body);
}

// One run's group: it starts with the run's first exchange and is named by
// the server it asked.
struct THistoryBook::TRunGroup {
  std::uint64_t Group = 0;
  std::string Label;
};

bool THistoryBook::AddToRun(TRunGroup& run, std::string_view kind, const std::vector<TExchangeRecord>& exchanges) {
  if (exchanges.empty()) return false;
  // The group is made at the first exchange, so a run that sends nothing leaves none behind. Group
  // 0 means not started.
  if (run.Group == 0) {
    run.Group = store_.NewGroup();
    const std::string url = UrlWithoutPassword(exchanges.front().Url);
    const TUrl first = ReadUrl(url, kRequestUrl);
    run.Label = std::string(kind) + " " + (first.Error.empty() ? first.Origin().Text() : url);
  }
  // The runs keep no bodies: the entries hold their sizes alone.
  for (const TExchangeRecord& exchange : exchanges) store_.Add(exchange, {}, run.Group, run.Label);
  return true;
}

void THistoryBook::Follow(TDiscoverRun& run) {
  auto walk = std::make_shared<TRunGroup>();
  connect(&run, &TDiscoverRun::StepDone, this, [this, &run, walk](int index) {
    // Copied at the signal, because the change may have to wait for the loading while the run goes
    // on.
    std::vector<TExchangeRecord> exchanges = run.Steps()[static_cast<std::size_t>(index)].Exchanges;
    WhenLoaded([this, walk, index, exchanges = std::move(exchanges)] {
      // Step 0 starts a new group, even if the run before it did not report its end.
      if (index == 0) *walk = {};
      if (AddToRun(*walk, "Discover", exchanges)) emit Changed();
    });
  });
  connect(&run, &TDiscoverRun::Finished, this, [this, walk] {
    WhenLoaded([this, walk] {
      *walk = {};
      SaveLater();
    });
  });
}

void THistoryBook::Follow(TCheckServerRun& run) {
  auto checks = std::make_shared<TRunGroup>();
  connect(&run, &TCheckServerRun::ResultDone, this, [this, &run, checks](int index) {
    std::vector<TExchangeRecord> exchanges = run.Results()[static_cast<std::size_t>(index)].Exchanges;
    WhenLoaded([this, checks, index, exchanges = std::move(exchanges)] {
      if (index == 0) *checks = {};
      // A run ends a check every few milliseconds: the panel is told once, at
      // its end, or the window would stand still rebuilding it each time.
      AddToRun(*checks, "Check Server", exchanges);
    });
  });
  connect(&run, &TCheckServerRun::Finished, this, [this, checks] {
    WhenLoaded([this, checks] {
      // Read before the reset below, which sets the group back to 0.
      const bool added = checks->Group != 0;
      *checks = {};
      if (added) emit Changed();
      SaveLater();
    });
  });
}

void THistoryBook::Remove(const std::vector<std::uint64_t>& ids) {
  WhenLoaded([this, ids] {
    for (std::uint64_t id : ids) store_.Remove(id);
    emit Changed();
    SaveLater();
  });
}

void THistoryBook::Clear() {
  WhenLoaded([this] {
    store_.Clear();
    emit Changed();
    SaveLater();
  });
}

namespace {

// The folder is the user's alone, as the file is.
void MakeFolder(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  // Only a folder made here gets these permissions; one that was there keeps its own.
  if (!QDir(folder).exists() && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

// Writes at once on the calling thread. The loading is finished first, or the file would be
// replaced without its old entries; then the writer is stopped, so that no older snapshot lands on
// top. The result is empty on success and when nothing is kept on disk.
QString THistoryBook::Save() {
  if (!onDisk_) return {};
  FinishLoading();
  StopWriting();
  MakeFolder(file_);
  const QString problem = QString::fromStdString(store_.Save());
  if (!problem.isEmpty()) emit Problem(problem);
  return problem;
}

void THistoryBook::SaveLater() {
  // Entries read meanwhile would be lost: the reading ends first, and what
  // came in meanwhile saves after it.
  if (!onDisk_) return;
  if (loading_) {
    WhenLoaded([this] { SaveLater(); });
    return;
  }
  MakeFolder(file_);
  {
    std::lock_guard lock(writeLock_);
    // A snapshot not yet begun is replaced by the newer one, so a burst of changes may cost a
    // single write.
    due_ = store_.Snapshot();
  }
  writeDue_.notify_all();
}

// Drops the waiting snapshot and blocks until the one being written is done. It must not be called
// from the writer, which would wait for itself.
void THistoryBook::StopWriting() {
  std::unique_lock lock(writeLock_);
  due_.reset();
  writeDue_.wait(lock, [this] { return !writing_; });
}

void THistoryBook::Write() {
  std::unique_lock lock(writeLock_);
  for (;;) {
    // On quit a due snapshot still passes this test and is written; the next round finds none and
    // returns.
    writeDue_.wait(lock, [this] { return quit_ || due_.has_value(); });
    if (!due_) return;  // quit, with nothing due
    const THistorySnapshot snapshot = std::move(*due_);
    due_.reset();
    // Set under the same lock that took the snapshot, so StopWriting cannot see a moment with
    // nothing due and nothing being written. The lock is then released, so SaveLater does not wait
    // for the disk.
    writing_ = true;
    lock.unlock();
    const std::string problem = WriteHistory(snapshot);
    if (!problem.empty())
      QMetaObject::invokeMethod(
          this, [this, words = QString::fromStdString(problem)] { emit Problem(words); }, Qt::QueuedConnection);
    lock.lock();
    writing_ = false;
    writeDue_.notify_all();
  }
}

std::string HarOfEntries(const std::vector<const THistoryEntry*>& entries) {
  std::vector<THarEntry> har;
  har.reserve(entries.size());
  // The HAR entries point into the history's own, which must stay alive until the document is
  // made; a null pointer is not allowed.
  for (const THistoryEntry* e : entries) har.push_back({&e->Exchange, e->Body, e->BodyKept});
  return HarDocument(har, HALVORN_VERSION);
}

}  // namespace halvorn
