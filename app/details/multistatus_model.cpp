#include "app/details/multistatus_model.h"

#include <QBrush>
#include <QStringList>
#include <algorithm>

#include "app/details/multistatus.h"
#include "app/lineview/memo_text.h"

namespace halvorn {

namespace {

// A row's internal id: its level in the top two bits; below them the
// response (a propstat's, a property's), and a property's propstat.
constexpr quintptr kPropstat = quintptr{1} << 62;
constexpr quintptr kProperty = quintptr{2} << 62;
constexpr int kPropstatShift = 40;
constexpr quintptr kResponseMask = (quintptr{1} << kPropstatShift) - 1;
constexpr quintptr kPropstatMask = (quintptr{1} << 22) - 1;

quintptr Level(const QModelIndex& index) { return index.internalId() & (quintptr{3} << 62); }
std::size_t ResponseOf(const QModelIndex& index) { return index.internalId() & kResponseMask; }
std::size_t PropstatOf(const QModelIndex& index) { return (index.internalId() >> kPropstatShift) & kPropstatMask; }

bool Is2xx(std::string_view status) {
  const int code = StatusCodeOf(status);
  return code >= 200 && code <= 299;
}

constexpr std::size_t kNotesKept = 4096;  // of cards painted; read again past that

}  // namespace

void TMultistatusModel::Reset(QByteArray body) {
  beginResetModel();
  body_ = std::move(body);
  rows_.clear();
  rows_.shrink_to_fit();
  order_.clear();
  position_.clear();
  keys_.clear();
  keyText_.clear();
  opened_.clear();
  notes_.clear();
  sortColumn_ = -1;
  endResetModel();
}

void TMultistatusModel::Append(std::vector<TIndexedResponse> batch) {
  if (batch.empty()) return;
  const std::size_t first = rows_.size();
  const auto end = static_cast<int>(first + batch.size()) - 1;
  beginInsertRows({}, static_cast<int>(first), end);
  rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  if (Sorted())
    for (std::size_t r = first; r < rows_.size(); ++r) {
      order_.push_back(static_cast<std::uint32_t>(r));
      position_.push_back(static_cast<std::uint32_t>(r));
    }
  endInsertRows();
  if (!Sorted()) return;
  // The new rows sorted, then merged among the others.
  for (std::size_t r = first; r < rows_.size(); ++r) keys_.push_back(Key(r));
  std::vector<std::uint32_t> order(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(first));
  std::vector<std::uint32_t> added(order_.begin() + static_cast<std::ptrdiff_t>(first), order_.end());
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); };
  std::stable_sort(added.begin(), added.end(), before);
  std::vector<std::uint32_t> merged;
  merged.reserve(rows_.size());
  std::merge(order.begin(), order.end(), added.begin(), added.end(), std::back_inserter(merged), before);
  ApplyOrder(std::move(merged));
}

int TMultistatusModel::RowOf(std::size_t response) const {
  return static_cast<int>(position_.empty() ? response : position_[response]);
}

const TDavResponse& TMultistatusModel::Opened(std::size_t response) const {
  auto found = opened_.find(response);
  if (found == opened_.end()) found = opened_.emplace(response, ReadIndexedResponse(Body(), rows_[response])).first;
  return found->second;
}

std::string TMultistatusModel::FirstHref(const QModelIndex& row) const {
  if (!row.isValid()) return {};
  const std::size_t response = Level(row) == 0 ? ResponseAt(row.row()) : ResponseOf(row);
  return response < rows_.size() ? IndexedHref(Body(), rows_[response]) : std::string();
}

QModelIndex TMultistatusModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= 3 || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, column, quintptr{0});
  if (Level(parent) == 0) return createIndex(row, column, kPropstat | ResponseAt(parent.row()));
  if (Level(parent) == kPropstat)
    return createIndex(row, column,
                       kProperty | (static_cast<quintptr>(parent.row()) << kPropstatShift) | ResponseOf(parent));
  return {};
}

QModelIndex TMultistatusModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || Level(child) == 0) return {};
  if (Level(child) == kPropstat) return createIndex(RowOf(ResponseOf(child)), 0, quintptr{0});
  return createIndex(static_cast<int>(PropstatOf(child)), 0, kPropstat | ResponseOf(child));
}

int TMultistatusModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.size());
  if (parent.column() != 0) return 0;
  if (Level(parent) == 0) {
    const std::size_t response = ResponseAt(parent.row());
    return rows_[response].Propstats == 0 ? 0 : static_cast<int>(Opened(response).Propstats.size());
  }
  if (Level(parent) == kPropstat) {
    const auto& propstats = Opened(ResponseOf(parent)).Propstats;
    const auto at = static_cast<std::size_t>(parent.row());
    return at < propstats.size() ? static_cast<int>(propstats[at].Properties.size()) : 0;
  }
  return 0;
}

int TMultistatusModel::columnCount(const QModelIndex&) const { return 3; }

bool TMultistatusModel::hasChildren(const QModelIndex& parent) const {
  // A response shows it can be opened before it is read whole.
  if (parent.isValid() && Level(parent) == 0)
    return parent.column() == 0 && rows_[ResponseAt(parent.row())].Propstats > 0;
  return rowCount(parent) > 0;
}

QString TMultistatusModel::TopText(std::size_t response, int column) const {
  const TIndexedResponse& at = rows_[response];
  if (column == 0) {
    if (at.Hrefs <= 1) return BytesToQString(IndexedHref(Body(), at));
    QStringList hrefs;
    for (const std::string& href : ReadIndexedResponse(Body(), at).Hrefs) hrefs << BytesToQString(href);
    return hrefs.join(QStringLiteral(", "));
  }
  if (column != 1) return {};
  if (!at.Has(TIndexedResponse::kAddressData)) return BytesToQString(IndexedStatus(Body(), at));
  if (const auto found = notes_.find(response); found != notes_.end()) return found->second;
  if (notes_.size() >= kNotesKept) notes_.clear();
  return notes_[response] = ResponseNote(ReadIndexedResponse(Body(), at));
}

QVariant TMultistatusModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int column = index.column();
  if (Level(index) == 0) {
    if (role == Qt::DisplayRole) return TopText(ResponseAt(index.row()), column);
    return {};
  }
  const auto& propstats = Opened(ResponseOf(index)).Propstats;
  if (Level(index) == kPropstat) {
    const auto at = static_cast<std::size_t>(index.row());
    if (at >= propstats.size() || column != 0) return {};
    if (role == Qt::DisplayRole) return BytesToQString(propstats[at].Status);
    if (role == Qt::ForegroundRole && !Is2xx(propstats[at].Status)) return QBrush(Qt::red);
    return {};
  }
  const std::size_t propstat = PropstatOf(index);
  const auto at = static_cast<std::size_t>(index.row());
  if (propstat >= propstats.size() || at >= propstats[propstat].Properties.size()) return {};
  const TDavProperty& property = propstats[propstat].Properties[at];
  if (role == Qt::DisplayRole) {
    if (column == 0) return BytesToQString(property.Name);
    if (column == 2) return BytesToQString(property.Namespace);
    return BytesToQString(property.Value).left(400).replace(QLatin1Char('\n'), QStringLiteral(" \u21b5 "));
  }
  if (role == Qt::ToolTipRole && column == 1) return BytesToQString(property.Value).left(4000);
  return {};
}

QVariant TMultistatusModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"Item", "Value", "Namespace"};
  return section >= 0 && section < 3 ? tr(kTitles[section]) : QVariant();
}

std::string_view TMultistatusModel::Key(std::size_t response) {
  const TIndexedResponse& at = rows_[response];
  if (sortColumn_ == 0 && at.Hrefs == 0) return {};
  if (sortColumn_ == 0 && at.Hrefs == 1 && at.Has(TIndexedResponse::kHrefAsSent)) return at.Href.Of(Body());
  if (sortColumn_ == 1 && !at.Has(TIndexedResponse::kAddressData) && at.Has(TIndexedResponse::kStatusAsSent))
    return at.Status.Of(Body());
  if (sortColumn_ == 2) return {};
  return keyText_.emplace_back(TopText(response, sortColumn_).toStdString());
}

bool TMultistatusModel::Before(std::size_t a, std::size_t b) const {
  return sortOrder_ == Qt::AscendingOrder ? keys_[a] < keys_[b] : keys_[b] < keys_[a];
}

void TMultistatusModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= 3) return;
  if (column != sortColumn_) {
    sortColumn_ = column;
    keys_.clear();
    keyText_.clear();
    keys_.reserve(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) keys_.push_back(Key(r));
  }
  sortOrder_ = order;
  std::vector<std::uint32_t> sorted(rows_.size());
  for (std::size_t r = 0; r < sorted.size(); ++r) sorted[r] = static_cast<std::uint32_t>(r);
  std::stable_sort(sorted.begin(), sorted.end(), [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
  ApplyOrder(std::move(sorted));
}

void TMultistatusModel::ApplyOrder(std::vector<std::uint32_t> order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::size_t> responses;
  responses.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) responses.push_back(Level(index) == 0 ? ResponseAt(index.row()) : 0);
  order_ = std::move(order);
  position_.assign(order_.size(), 0);
  for (std::size_t row = 0; row < order_.size(); ++row) position_[order_[row]] = static_cast<std::uint32_t>(row);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const QModelIndex& index = before[i];
    after << (Level(index) == 0
                  ? createIndex(RowOf(responses[static_cast<std::size_t>(i)]), index.column(), quintptr{0})
                  : index);
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace halvorn
