#pragma once
// The multistatus tree as a model over the body: a row per response from
// the reader's index, its text read from the body only when a view asks
// for it, the propstats and properties below it only when it is opened.
// Sorting orders a list of row numbers; the responses stay where they are.
#include <QAbstractItemModel>
#include <QByteArray>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/multistatus_reader.h"

namespace halvorn {

class TMultistatusModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  using QAbstractItemModel::QAbstractItemModel;

  // Empties the model; its rows will be read from body, which must stay
  // until the next Reset.
  void Reset(QByteArray body = {});
  // Adds rows in the server's order, or in the sorted order once sorted.
  void Append(std::vector<TIndexedResponse> batch);
  std::size_t Responses() const { return responses_; }
  bool Sorted() const { return sortColumn_ >= 0; }
  // The first href of the response a row of any level belongs to; empty
  // when it has none.
  std::string FirstHref(const QModelIndex& row) const;
  // How many responses were read whole: those opened, none for rows only shown.
  std::size_t ReadWhole() const { return opened_.size(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  std::string_view Body() const { return {body_.constData(), static_cast<std::size_t>(body_.size())}; }
  const TIndexedResponse& Row(std::size_t response) const;
  std::size_t ResponseAt(int row) const { return order_.empty() ? static_cast<std::size_t>(row) : order_[row]; }
  int RowOf(std::size_t response) const;
  const TDavResponse& Opened(std::size_t response) const;
  QString TopText(std::size_t response, int column) const;
  // What a top row sorts by in the sort column: bytes of the body where
  // they are the text, else the text kept in keyText_.
  std::string_view Key(std::size_t response);
  bool Before(std::size_t a, std::size_t b) const;
  void ApplyOrder(std::vector<std::uint32_t> order);

  using TRows = std::vector<std::vector<TIndexedResponse>>;
  QByteArray body_;
  // The rows in the batches they came in, each batch kept whole: adding
  // one copies none of the rows before (a single list would, each time it
  // grows, on the window's thread).
  TRows batches_;
  std::vector<std::size_t> starts_;  // the first response of each batch
  std::size_t responses_ = 0;
  mutable std::size_t lastBatch_ = 0;    // the batch Row found last
  std::vector<std::uint32_t> order_;     // response of each row when sorted
  std::vector<std::uint32_t> position_;  // row of each response when sorted
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<std::string_view> keys_;  // of every response while sorted
  std::deque<std::string> keyText_;
  // Responses read whole because a view opened them or showed their note.
  mutable std::unordered_map<std::size_t, TDavResponse> opened_;
  mutable std::unordered_map<std::size_t, QString> notes_;
};

}  // namespace halvorn
