#pragma once
// The window's history: the store (format/history_store.h) with its file in
// the user's data folder, what the window's runs put in, and the request
// an entry sends again. Written after each run and when the window closes;
// with the Preferences switch off nothing goes to disk and the file goes.
// The file is read on a thread of its own, so that a large history does not
// hold the window's start, and written on another after each run.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/history_store.h"
#include "query/request.h"

namespace halvorn {

class TCheckServerRun;
class TDiscoverRun;

// The request an entry sent, to be sent again: its lines as they went out,
// less those the history never holds (credentials are asked for again).
struct TRequestAgain {
  TRequest Request;
  bool Authorized = false;  // it carried an Authorization line
  std::string Notice;       // lines left out, in words; empty when none
  std::string Error;        // why it cannot be sent again; empty when it can
};
TRequestAgain RequestAgain(const TExchangeRecord& exchange);

// GET, HEAD, OPTIONS, TRACE and WebDAV's PROPFIND, REPORT and SEARCH change
// nothing on the server; Send Again asks first for any other.
bool IsSafeMethod(std::string_view method);

// The final status line's code and words ("207", "Multi-Status"); 0 without one.
std::uint32_t StatusCodeOf(const THistoryEntry& entry, std::string* text = nullptr);

class THistoryBook : public QObject {
  Q_OBJECT
 public:
  // file: where the history is kept; HistoryFile() in the window.
  THistoryBook(QString file, bool onDisk, QObject* parent = nullptr);
  // Waits for the file's writing to end.
  ~THistoryBook() override;

  // Halvorn/history.json in the user's data folder (~/.local/share).
  static QString HistoryFile();
  QString File() const { return file_; }

  // Off: the history is kept for this run only and the file is removed.
  void SetOnDisk(bool on);
  bool OnDisk() const { return onDisk_; }

  // A query's exchanges (two with a retry, grouped); the body is the last one's.
  void AddQuery(const std::vector<TExchangeRecord>& exchanges, std::string_view body);
  // Every step of each walk the run makes goes in, one group per walk.
  void Follow(TDiscoverRun& run);
  // Every exchange of each check the run makes goes in, one group per run.
  void Follow(TCheckServerRun& run);
  void Remove(const std::vector<std::uint64_t>& ids);
  void Clear();
  // Writes the file now, once the reading is done (nothing to do when
  // off); words when it cannot.
  QString Save();
  // Has the file written on the writer's thread; Problem says when it cannot.
  void SaveLater();

  // While the file is read the store is empty; what comes in meanwhile
  // goes in after the entries read, once Loaded is sent.
  bool Loading() const { return loading_; }
  // Waits for the reading and takes what it read; at once when done.
  void FinishLoading();

  const THistoryStore& Store() const { return store_; }
  // Words from loading the file at the start; empty when it went well.
  QString LoadProblem() const { return loadProblem_; }

 signals:
  void Changed();
  // The file has been read (LoadProblem says how it went).
  void Loaded();
  // Saving failed, in words.
  void Problem(const QString& words);

 private:
  struct TRunGroup;
  // A run's exchanges into its group, named "KIND origin" by its first;
  // false when there were none.
  bool AddToRun(TRunGroup& run, std::string_view kind, const std::vector<TExchangeRecord>& exchanges);
  // Runs now, or after the reading when the file is being read.
  void WhenLoaded(std::function<void()> change);
  void Write();
  // Drops the writes due and waits for the one under way.
  void StopWriting();

  QString file_;
  bool onDisk_;
  THistoryStore store_;
  QString loadProblem_;

  bool loading_ = false;
  std::thread reader_;
  THistoryStore read_;  // the reader's, taken once it has joined
  std::string readProblem_;
  std::vector<std::function<void()>> whileLoading_;

  std::mutex writeLock_;
  std::condition_variable writeDue_;
  std::optional<THistorySnapshot> due_;  // the newest snapshot not yet written
  bool writing_ = false, quit_ = false;
  std::thread writer_;
};

// The entries as a HAR 1.2 document, in their order.
std::string HarOfEntries(const std::vector<const THistoryEntry*>& entries);

}  // namespace halvorn
