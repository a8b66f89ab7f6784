#pragma once
// Compare's page as rows of two columns, the older answer on the left: a
// heading for the status, the header lines and the body, the body's
// comparison in words, then each line or property that differs. A list
// view shows only the rows in sight, so a page of thousands costs the
// window no more than a page of ten.
#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>
#include <array>
#include <vector>

#include "format/answer_diff.h"

namespace halvorn {

struct TCompareRow {
  enum class TStyle { Heading, Words, Diff } Style = TStyle::Diff;
  TDiffKind Kind = TDiffKind::Same;
  bool Dim = false;  // a volatile header line
  QString Left, Right;
  bool KeepEnd = false;  // elided at the start: an href's end and the value tell rows apart
};

// The elision a row asks for (a Qt::TextElideMode), under this role.
inline constexpr int kElideRole = Qt::UserRole + 1;

// Past this many rows a body's differences stop: the counts above still tell.
inline constexpr std::size_t kMostBodyRows = 3000;

// Made on any thread.
std::vector<TCompareRow> CompareRows(const TAnswerDiff& diff);

class TCompareRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // New rows under the titles given last.
  void Reset(std::vector<TCompareRow> rows);
  // No rows, and the columns' titles (and their tips) for the next.
  void Reset(std::vector<TCompareRow> rows, std::array<QString, 2> titles, std::array<QString, 2> tips);
  const std::vector<TCompareRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TCompareRow> rows_;
  std::array<QString, 2> titles_, tips_;
};

// Elides each cell as its row asks.
class TCompareRowsDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace halvorn
