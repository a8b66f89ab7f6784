#pragma once
// Find over a line view's text: the next or previous match from a selection,
// wrapping at the ends, and the number of matches. A search and its count run
// on a worker thread in slices, each new search cancelling the last, so the
// window never waits for a large body; the count grows as the worker goes.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "base/byte_search.h"

namespace halvorn {

struct TLineViewText;

class TTextFind : public QObject {
  Q_OBJECT

 public:
  explicit TTextFind(QObject* parent = nullptr);
  ~TTextFind() override;

  // The text searched; it must outlive the find or be replaced first, and
  // must not change while the find has it (Stop first).
  void SetText(const TLineViewText* text);
  // Cancels the worker and waits for it (at most a slice).
  void Stop();
  // A new needle from the bar: the first match at or after `from`, wrapping,
  // searched on the worker; matchFound tells it (kNoMatch when there is none).
  void Search(const TByteNeedle& needle, std::size_t from);
  // The match after the selection [from, to) (or before it), wrapping; a
  // selection that is itself a match is stepped past. kNoMatch when none.
  // Once counted, from the offsets kept, at once.
  std::size_t Next(const TByteNeedle& needle, std::size_t from, std::size_t to, bool backward);
  // "3 of 120", "No matches", "Searching..." or empty.
  QString Status() const;
  bool Counted() const { return counted_; }
  bool Searching() const { return worker_.joinable() && !counted_; }
  std::size_t Count() const { return count_; }
  const TByteNeedle& Needle() const { return needle_; }

  // The worker looks for a cancel after this many bytes.
  static constexpr std::size_t kSlice = 2u << 20;

 signals:
  void statusChanged();
  // The answer to Search.
  void matchFound(std::size_t offset);

 private:
  // Starts counting `needle` over the text, from `origin` to the end and
  // then from the top, so that the first match after `origin` comes first.
  void Start(const TByteNeedle& needle, std::size_t origin, bool answer);
  void Work(unsigned generation, std::size_t origin);
  // On the window's thread: what one slice of the worker found.
  void Take(unsigned generation, bool top, std::vector<std::size_t> found, std::size_t count, bool done);
  std::size_t OrdinalOf(std::size_t offset) const;

  const TLineViewText* text_ = nullptr;
  TByteNeedle needle_;
  std::size_t origin_ = 0;
  std::vector<std::size_t> below_;  // kept matches after origin_, in order
  std::vector<std::size_t> above_;  // kept matches before origin_
  std::size_t belowCount_ = 0, aboveCount_ = 0, count_ = 0;
  bool counted_ = true;
  bool answerDue_ = false;          // a Search waits for its first match
  std::size_t current_ = kNoMatch;  // offset of the selected match

  unsigned generation_ = 0;  // tells a stopped worker's late reports apart
  std::atomic<bool> cancel_{false};
  std::thread worker_;
};

}  // namespace halvorn
