#pragma once
// Find over a line view's text: the next or previous match from a selection,
// wrapping at the ends, and the number of matches, counted a slice per turn
// of the event loop so that frames stay short on a large body.
#include <QObject>
#include <QString>
#include <cstddef>

#include "base/byte_search.h"

class QTimer;

namespace halvorn {

struct TLineViewText;

class TTextFind : public QObject {
  Q_OBJECT

 public:
  explicit TTextFind(QObject* parent = nullptr);

  // The text searched; it must outlive the find or be replaced first.
  void SetText(const TLineViewText* text);
  // The match after the selection [from, to) (or before it), wrapping; a
  // selection that is itself a match is stepped past. kNoMatch when none.
  std::size_t Next(const TByteNeedle& needle, std::size_t from, std::size_t to, bool backward);
  // "3 of 120", "No matches", "Counting..." or empty.
  QString Status() const;
  bool Counted() const { return counter_.Done(); }
  std::size_t Count() const { return counter_.Count(); }
  const TByteNeedle& Needle() const { return counter_.Needle(); }

  // Matches are counted this many bytes per turn of the event loop.
  static constexpr std::size_t kSlice = 2u << 20;

 signals:
  void statusChanged();

 private:
  void Restart();
  void CountSlice();

  const TLineViewText* text_ = nullptr;
  TMatchCounter counter_;
  std::size_t current_ = kNoMatch;  // offset of the selected match
  QTimer* timer_ = nullptr;
};

}  // namespace halvorn
