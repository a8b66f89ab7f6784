/*
 * Turns a finished diff into a flat list of rows and serves them to a view. CompareRows fixes the
 * text, style and kind of each row in one pass. The model then derives fonts, colours and elision
 * from those fields as the view asks. The elision travels under a role of its own, which the
 * delegate reads and puts into the style option.
 */
#include "app/history/compare_rows.h"

#include <QColor>
#include <QFont>

#include "app/lineview/memo_text.h"
#include "discovery/multistatus_reader.h"

namespace halvorn {

namespace {

QString Text(std::string_view bytes) { return BytesToQString(bytes); }

// These helpers fill TCompareRow by position (style, kind, dim, left, right), so a change to the
// order of its fields must be followed here. KeepEnd is left at false.
TCompareRow Heading(const char* text) {
  return {TCompareRow::TStyle::Heading, TDiffKind::Same, false, QString::fromLatin1(text), {}};
}

TCompareRow Diff(TDiffKind kind, QString left, QString right, bool dim = false) {
  return {TCompareRow::TStyle::Diff, kind, dim, std::move(left), std::move(right)};
}

TCompareRow More(std::size_t count, const char* what) {
  return {TCompareRow::TStyle::Words,
          TDiffKind::Same,
          false,
          QStringLiteral("%1 more %2 not shown.").arg(count).arg(QLatin1String(what)),
          {}};
}

}  // namespace

// The order of the calls is the order on the page. The three headings and the words on the body
// are there even when nothing differs.
std::vector<TCompareRow> CompareRows(const TAnswerDiff& diff) {
  std::vector<TCompareRow> rows;
  rows.push_back(Heading("Status"));
  rows.push_back(
      Diff(diff.StatusChanged ? TDiffKind::Changed : TDiffKind::Same, Text(diff.LeftStatus), Text(diff.RightStatus)));
  rows.push_back(Heading("Header lines"));
  for (const THeaderDiff& h : diff.Headers) rows.push_back(Diff(h.Kind, Text(h.Left), Text(h.Right), h.Volatile));
  rows.push_back(Heading("Body"));
  rows.push_back({TCompareRow::TStyle::Words, TDiffKind::Same, false, Text(diff.BodyWords), {}});
  if (diff.Body == TBodyComparison::Multistatus) {
    for (std::size_t i = 0; i < diff.Properties.size(); ++i) {
      // Rows 0 to 2999 are shown. With 3500 differences the loop stops at i = 3000 and says 500
      // more; with exactly 3000 it ends by itself and no such row is added.
      if (i == kMostBodyRows) {
        rows.push_back(More(diff.Properties.size() - i, "differences"));
        break;
      }
      const TPropertyDiff& p = diff.Properties[i];
      const QString where =
          Text(p.Href) + (p.Property.empty() ? QString() : QStringLiteral(" ") + Text(ClarkName(p.Property)));
      // An empty value leaves its whole cell blank, without the href, so a property found on one
      // side alone reads as a gap on the other.
      rows.push_back(Diff(p.Kind, p.Left.empty() ? QString() : where + QStringLiteral(": ") + Text(p.Left),
                          p.Right.empty() ? QString() : where + QStringLiteral(": ") + Text(p.Right)));
      rows.back().KeepEnd = true;
    }
  } else if (diff.Body == TBodyComparison::Lines && !diff.BodiesSame) {
    for (std::size_t i = 0; i < diff.BodyLines.size(); ++i) {
      if (i == kMostBodyRows) {
        rows.push_back(More(diff.BodyLines.size() - i, "lines"));
        break;
      }
      const TLineDiff& line = diff.BodyLines[i];
      // An added line has no left text and a removed one no right text; the other kinds show the
      // line in both columns.
      rows.push_back(Diff(line.Kind, line.Kind == TDiffKind::Added ? QString() : Text(line.Text),
                          line.Kind == TDiffKind::Removed ? QString() : Text(line.Text)));
    }
  }
  return rows;
}

void TCompareRowsModel::Reset(std::vector<TCompareRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void TCompareRowsModel::Reset(std::vector<TCompareRow> rows, std::array<QString, 2> titles,
                              std::array<QString, 2> tips) {
  // The titles are in place before the rows are reset, so a view that asks for its header during
  // the reset gets the new ones.
  titles_ = std::move(titles);
  tips_ = std::move(tips);
  Reset(std::move(rows));
  emit headerDataChanged(Qt::Horizontal, 0, 1);
}

int TCompareRowsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children. Without this a tree view would find the
  // whole table again under each row.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TCompareRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TCompareRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TCompareRow& row = rows_[static_cast<std::size_t>(index.row())];
  const bool left = index.column() == 0;
  const bool spans = row.Style != TCompareRow::TStyle::Diff;  // the words stand in the left column, alone
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The tip repeats the cell's full text, which makes an elided cell readable.
      return left ? row.Left : spans ? QString() : row.Right;
    case Qt::FontRole: {
      QFont font;
      if (row.Style == TCompareRow::TStyle::Heading) font.setBold(true);
      if (row.Style == TCompareRow::TStyle::Words) font.setItalic(true);
      if (row.Style == TCompareRow::TStyle::Diff) font.setFamily(QStringLiteral("monospace"));
      return font;
    }
    case kElideRole:
      return static_cast<int>(row.KeepEnd ? Qt::ElideLeft : Qt::ElideRight);
    case Qt::ForegroundRole:
      // Grey marks what can be passed over: unchanged lines, and volatile headers even when they
      // differ.
      if (row.Style == TCompareRow::TStyle::Diff && (row.Kind == TDiffKind::Same || row.Dim))
        return QColor(0x88, 0x88, 0x88);
      return {};
    case Qt::BackgroundRole: {
      if (row.Style != TCompareRow::TStyle::Diff) return {};
      switch (row.Kind) {
        case TDiffKind::Same:
          return {};
        case TDiffKind::Removed:
          // The colour falls only on the side that has the text: left for a removed line, right
          // for an added one, both for a changed one.
          return left ? QVariant(QColor(0xfc, 0xdc, 0xdc)) : QVariant();
        case TDiffKind::Added:
          return left ? QVariant() : QVariant(QColor(0xd8, 0xf5, 0xd8));
        case TDiffKind::Changed:
          return QColor(0xff, 0xf3, 0xc4);
      }
      return {};
    }
    default:
      return {};
  }
}

QVariant TCompareRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 1) return {};
  if (role == Qt::DisplayRole) return titles_[static_cast<std::size_t>(section)];
  if (role == Qt::ToolTipRole) return tips_[static_cast<std::size_t>(section)];
  return {};
}

void TCompareRowsDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // A model with no answer for this role leaves the option's elision as it came.
  if (const QVariant elide = index.data(kElideRole); elide.isValid())
    option->textElideMode = static_cast<Qt::TextElideMode>(elide.toInt());
}

}  // namespace halvorn
