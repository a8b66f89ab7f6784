/*
 * Serves a three-level tree (response, propstat, property) from index entries and the body bytes
 * they point into. Batches arrive through Append and are numbered in arrival order; that response
 * number identifies a response everywhere, while order_ and position_ translate between it and the
 * visible row once a sort has run. Text and whole responses are read when a view asks and partly
 * cached. Reset has to come before the rows of a new body, because the entries, caches and sort
 * keys all belong to the body held at the time.
 */
#include "app/details/multistatus_model.h"

#include <QBrush>
#include <QStringList>
#include <algorithm>
#include <thread>
#include <utility>

#include "app/details/multistatus.h"
#include "app/lineview/memo_text.h"

namespace halvorn {

namespace {

// A row's internal id: its level in the top two bits; below them the
// response (a propstat's, a property's), and a property's propstat.
constexpr quintptr kPropstat = quintptr{1} << 62;
// Top rows use level 0 and carry no response number. A property in propstat 1 of response 5 has
// the id kProperty | 1 << 40 | 5, and its place in the propstat is the index's own row. The 2
// level bits, 22 propstat bits and 40 response bits fill a 64-bit id exactly.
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
  // Freeing half a million rows holds a thread for about 10 ms: a large
  // listing is freed on a thread of its own, not the window's.
  struct TReleased {
    // Keys may view the old body, which may already be gone here; that is harmless, as destroying
    // a string_view doesn't touch its bytes.
    TRows Batches;
    std::vector<std::uint32_t> Order, Position;
    std::vector<std::string_view> Keys;
    std::deque<std::string> KeyText;
  } released{std::exchange(batches_, {}), std::exchange(order_, {}), std::exchange(position_, {}),
             std::exchange(keys_, {}), std::exchange(keyText_, {})};
  constexpr std::size_t kFreedElsewhere = 20000;
  // The thread owns everything it frees, so it can be detached without sharing state with the
  // model. Smaller listings are freed when released goes out of scope.
  if (responses_ >= kFreedElsewhere) std::thread([released = std::move(released)] {}).detach();
  starts_.clear();
  lastBatch_ = 0;
  responses_ = 0;
  opened_.clear();
  notes_.clear();
  // The sort ends with the old rows: the next batches show in the server's order until sort() is
  // called again.
  sortColumn_ = -1;
  endResetModel();
}

void TMultistatusModel::Append(std::vector<TIndexedResponse> batch) {
  // An empty batch would announce a row range that ends before it begins, and would put the same
  // start into starts_ twice.
  if (batch.empty()) return;
  const std::size_t first = responses_;
  const auto end = static_cast<int>(first + batch.size()) - 1;
  beginInsertRows({}, static_cast<int>(first), end);
  // Kept as it came: the rows before it are neither moved nor copied.
  responses_ += batch.size();
  starts_.push_back(first);
  batches_.push_back(std::move(batch));
  // New rows are first shown at the end, where row and response number are equal, so they match
  // the range announced above. The lookup tables must cover them before endInsertRows, since views
  // may ask for them from then on. Moving them into sorted place is a separate layout change
  // below.
  if (Sorted())
    for (std::size_t r = first; r < responses_; ++r) {
      order_.push_back(static_cast<std::uint32_t>(r));
      position_.push_back(static_cast<std::uint32_t>(r));
    }
  endInsertRows();
  if (!Sorted()) return;
  // The new rows sorted, then merged among the others.
  for (std::size_t r = first; r < responses_; ++r) keys_.push_back(Key(r));
  std::vector<std::uint32_t> order(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(first));
  std::vector<std::uint32_t> added(order_.begin() + static_cast<std::ptrdiff_t>(first), order_.end());
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); };
  std::stable_sort(added.begin(), added.end(), before);
  std::vector<std::uint32_t> merged;
  merged.reserve(responses_);
  // On equal keys merge takes from the older rows first, and the added ones were sorted stably, so
  // ties keep the server's order just as a full sort would leave them.
  std::merge(order.begin(), order.end(), added.begin(), added.end(), std::back_inserter(merged), before);
  ApplyOrder(std::move(merged));
}

// The response must be below responses_. The subtraction is unsigned, so a response before the
// remembered batch wraps to a huge number and one comparison catches both sides. With batches of
// 100 and 50 rows, starts_ is {0, 100}: response 120 gives upper_bound 2, hence batch 1, entry 20.
const TIndexedResponse& TMultistatusModel::Row(std::size_t response) const {
  // A view asks for rows in runs: most asks fall in the batch of the one before.
  if (response - starts_[lastBatch_] >= batches_[lastBatch_].size())
    lastBatch_ =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), response) - starts_.begin()) - 1;
  return batches_[lastBatch_][response - starts_[lastBatch_]];
}

int TMultistatusModel::RowOf(std::size_t response) const {
  return static_cast<int>(position_.empty() ? response : position_[response]);
}

// Reads the response whole on first use and keeps it until Reset. References into an unordered_map
// survive later insertions, so callers may hold the result while others are opened.
const TDavResponse& TMultistatusModel::Opened(std::size_t response) const {
  auto found = opened_.find(response);
  if (found == opened_.end()) found = opened_.emplace(response, ReadIndexedResponse(Body(), Row(response))).first;
  return found->second;
}

std::string TMultistatusModel::FirstHref(const QModelIndex& row) const {
  if (!row.isValid()) return {};
  // A top row's response depends on the current sort and is looked up by row; deeper rows have it
  // in their id.
  const std::size_t response = Level(row) == 0 ? ResponseAt(row.row()) : ResponseOf(row);
  return response < responses_ ? IndexedHref(Body(), Row(response)) : std::string();
}

QModelIndex TMultistatusModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= 3) return {};
  // The view asks this of every top row each time rows come: kept short.
  if (!parent.isValid())
    return static_cast<std::size_t>(row) < responses_ ? createIndex(row, column, quintptr{0}) : QModelIndex();
  if (row >= rowCount(parent)) return {};
  // The id stores the response number and not the parent's row, so indexes below the top level
  // stay right when sorting moves their parent.
  if (Level(parent) == 0) return createIndex(row, column, kPropstat | ResponseAt(parent.row()));
  if (Level(parent) == kPropstat)
    return createIndex(row, column,
                       kProperty | (static_cast<quintptr>(parent.row()) << kPropstatShift) | ResponseOf(parent));
  return {};
}

QModelIndex TMultistatusModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || Level(child) == 0) return {};
  // The reverse of index(): the response's present row is looked up, since it may have moved since
  // the child index was made.
  if (Level(child) == kPropstat) return createIndex(RowOf(ResponseOf(child)), 0, quintptr{0});
  return createIndex(static_cast<int>(PropstatOf(child)), 0, kPropstat | ResponseOf(child));
}

int TMultistatusModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(responses_);
  // Children hang under column 0 only, which is also the column parent() returns.
  if (parent.column() != 0) return 0;
  if (Level(parent) == 0) {
    const std::size_t response = ResponseAt(parent.row());
    // The count in the index entry spares reading a response without propstats; for others this
    // call reads the response whole.
    return Row(response).Propstats == 0 ? 0 : static_cast<int>(Opened(response).Propstats.size());
  }
  if (Level(parent) == kPropstat) {
    const auto& propstats = Opened(ResponseOf(parent)).Propstats;
    const auto at = static_cast<std::size_t>(parent.row());
    return at < propstats.size() ? static_cast<int>(propstats[at].Properties.size()) : 0;
  }
  return 0;
}

int TMultistatusModel::columnCount(const QModelIndex&) const { return 3; }

Qt::ItemFlags TMultistatusModel::flags(const QModelIndex& index) const {
  // Asked of every top row on each layout: the default would check the
  // index against its parent's row count first, which this model's own
  // indexes need not.
  if (!index.isValid()) return {};
  const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  return Level(index) == kProperty ? flags | Qt::ItemNeverHasChildren : flags;
}

bool TMultistatusModel::hasChildren(const QModelIndex& parent) const {
  // A response shows it can be opened before it is read whole.
  if (parent.isValid() && Level(parent) == 0)
    return parent.column() == 0 && Row(ResponseAt(parent.row())).Propstats > 0;
  return rowCount(parent) > 0;
}

QString TMultistatusModel::TopText(std::size_t response, int column) const {
  const TIndexedResponse& at = Row(response);
  if (column == 0) {
    // One href can come straight from the index entry. Several need the whole response, which is
    // read here without going into opened_.
    if (at.Hrefs <= 1) return BytesToQString(IndexedHref(Body(), at));
    QStringList hrefs;
    for (const std::string& href : ReadIndexedResponse(Body(), at).Hrefs) hrefs << BytesToQString(href);
    return hrefs.join(QStringLiteral(", "));
  }
  if (column != 1) return {};
  if (!at.Has(TIndexedResponse::kAddressData)) return BytesToQString(IndexedStatus(Body(), at));
  if (const auto found = notes_.find(response); found != notes_.end()) return found->second;
  // The cache is emptied at its limit, not trimmed; a dropped note is simply built again when next
  // painted.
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
    // The cut comes before the replacement, so a long value is converted only in its first 400
    // characters. The tool tip allows 4000 and keeps the line breaks.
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

// The returned view must outlive the call, as keys_ stores it. It points into the body, which
// stays until Reset, or into keyText_, a deque because adding at its end leaves existing strings
// in place; a vector would move them and leave views dangling.
std::string_view TMultistatusModel::Key(std::size_t response) {
  const TIndexedResponse& at = Row(response);
  if (sortColumn_ == 0 && at.Hrefs == 0) return {};
  if (sortColumn_ == 0 && at.Hrefs == 1 && at.Has(TIndexedResponse::kHrefAsSent)) return at.Href.Of(Body());
  if (sortColumn_ == 1 && !at.Has(TIndexedResponse::kAddressData) && at.Has(TIndexedResponse::kStatusAsSent))
    return at.Status.Of(Body());
  // Top rows have no text in this column, so their keys are all equal and the stable sort leaves
  // them in the server's order.
  if (sortColumn_ == 2) return {};
  return keyText_.emplace_back(TopText(response, sortColumn_).toStdString());
}

bool TMultistatusModel::Before(std::size_t a, std::size_t b) const {
  // Descending swaps the operands instead of negating the result: equal keys then compare false
  // both ways, as the sort algorithms require, and ties keep their order.
  return sortOrder_ == Qt::AscendingOrder ? keys_[a] < keys_[b] : keys_[b] < keys_[a];
}

void TMultistatusModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= 3) return;
  // Keys depend on the column alone, so changing direction reuses them. sortColumn_ is set before
  // the loop because Key() reads it.
  if (column != sortColumn_) {
    sortColumn_ = column;
    keys_.clear();
    keyText_.clear();
    keys_.reserve(responses_);
    for (std::size_t r = 0; r < responses_; ++r) keys_.push_back(Key(r));
  }
  sortOrder_ = order;
  std::vector<std::uint32_t> sorted(responses_);
  // Sorting starts from the server's order, not the rows as now shown, so ties don't depend on
  // earlier sorts.
  for (std::size_t r = 0; r < sorted.size(); ++r) sorted[r] = static_cast<std::uint32_t>(r);
  std::stable_sort(sorted.begin(), sorted.end(), [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
  ApplyOrder(std::move(sorted));
}

void TMultistatusModel::ApplyOrder(std::vector<std::uint32_t> order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::size_t> responses;
  responses.reserve(static_cast<std::size_t>(before.size()));
  // Top rows must be resolved to responses while order_ still holds the old arrangement. The 0 for
  // deeper rows is a filler that is not read.
  for (const QModelIndex& index : before) responses.push_back(Level(index) == 0 ? ResponseAt(index.row()) : 0);
  order_ = std::move(order);
  // position_ is the inverse of order_: with order_ {2, 0, 1}, response 2 is in row 0, and
  // position_ becomes {1, 2, 0}.
  position_.assign(order_.size(), 0);
  for (std::size_t row = 0; row < order_.size(); ++row) position_[order_[row]] = static_cast<std::uint32_t>(row);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const QModelIndex& index = before[i];
    // Only top rows need a new index. A propstat's or property's row counts within its parent and
    // its id names the response, so sorting changes neither.
    after << (Level(index) == 0
                  ? createIndex(RowOf(responses[static_cast<std::size_t>(i)]), index.column(), quintptr{0})
                  : index);
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace halvorn
