#include "app/lineview/line_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/lineview/find_bar.h"
#include "app/lineview/line_view_accessible.h"
#include "app/lineview/memo_text.h"
#include "app/lineview/text_find.h"

namespace halvorn {
namespace {

// Offered beside the text on the clipboard when the text cannot give the
// bytes back exactly (bytes that are not UTF-8).
constexpr char kRawBytesMime[] = "application/octet-stream";

}  // namespace

TLineView::TLineView(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallLineViewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(Qt::IBeamCursor);
  SetMonospace(true);

  findBar_ = new TFindBar(this);
  findBar_->hide();
  find_ = new TTextFind(this);
  find_->SetText(&text_);
  connect(findBar_, &TFindBar::findRequested, this, &TLineView::FindFromBar);
  connect(findBar_, &TFindBar::closeRequested, this, &TLineView::CloseFind);
  connect(find_, &TTextFind::matchFound, this, &TLineView::ShowMatch);
  connect(find_, &TTextFind::statusChanged, this, [this] {
    findBar_->SetStatus(find_->Status());
    emit findStatusChanged();
  });

  // A drag changes the selection on every move: the X11 selection is set once
  // it rests, not converted again for every step of a large one.
  primaryTimer_ = new QTimer(this);
  primaryTimer_->setSingleShot(true);
  primaryTimer_->setInterval(0);
  connect(primaryTimer_, &QTimer::timeout, this, &TLineView::SetPrimarySelection);

  // A large wrapped text's rows beyond those in sight, counted between frames.
  countTimer_ = new QTimer(this);
  countTimer_->setInterval(0);
  connect(countTimer_, &QTimer::timeout, this, &TLineView::CountRows);
}

// The find's worker reads text_: it stops before the text goes.
TLineView::~TLineView() { find_->Stop(); }

TLineViewText TLineView::TakeText() {
  find_->Stop();
  TLineViewText text = std::exchange(text_, TLineViewText());  // moves the buffer itself, never a copy
  SetText({});
  return text;
}

void TLineView::SetText(TLineViewText text) {
  find_->Stop();
  text_ = std::move(text);
  anchor_ = cursor_ = 0;
  find_->SetText(&text_);
  rowsStale_ = true;
  ResetLineViewAccessibility(this);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  Relayout();
  emit selectionChanged();
}

QString TLineView::toPlainText() const { return BytesToQString(text_.Bytes); }

void TLineView::SetMonospace(bool on) {
  monospace_ = on;
  setFont(on ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont());
  Relayout();
}

void TLineView::SetLineNumbers(bool on) {
  lineNumbers_ = on;
  Relayout();
}

void TLineView::SetWrap(bool on) {
  const std::size_t keep = cursor_;
  wrap_ = on;
  Relayout();
  EnsureVisible(keep);
}

std::uint32_t TLineView::DepthsShown() const {
  const std::size_t levels = rows_.LeadCap() / TLineDepths::kIndentWidth;
  return static_cast<std::uint32_t>(std::min<std::size_t>(levels, TLineDepths::kIndentCap));
}

void TLineView::GoToLine(std::size_t line) {
  const std::size_t at = LineStart(std::clamp<std::size_t>(line, 1, LineCount()) - 1);
  MoveCursor(at, false);
}

QString TLineView::PositionText() const {
  if (text_.Bytes.empty()) return {};  // no body, no line to be on
  const std::size_t line = LineOf(cursor_);
  const std::size_t column = ColumnOf(line, cursor_) + 1;
  return tr("Line %1 of %2, column %3")
      .arg(static_cast<qulonglong>(line + 1))
      .arg(static_cast<qulonglong>(LineCount()))
      .arg(static_cast<qulonglong>(column));
}

int TLineView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

double TLineView::CharWidth() const { return QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')); }

int TLineView::TextLeft() const {
  if (!lineNumbers_) return 0;
  const int digits = static_cast<int>(std::to_string(LineCount()).size());
  return static_cast<int>(std::ceil(CharWidth() * (digits + 1.5)));
}

std::size_t TLineView::ColumnOf(std::size_t line, std::size_t offset) const {
  const std::size_t start = LineStart(line);
  return rows_.LeadOf(line) + Units16(Line(line).substr(0, std::clamp(offset, start, LineEnd(line)) - start));
}

std::size_t TLineView::OffsetOfColumn(std::size_t line, std::size_t column) const {
  const std::size_t indent = rows_.LeadOf(line);
  return LineStart(line) + ByteOfUnit(Line(line), column > indent ? column - indent : 0);
}

double TLineView::LeadWidth(const TRow& row) const {
  if (row.Lead == 0) return 0;
  const double blank = monospace_ ? CharWidth() : QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
  return static_cast<double>(row.Lead) * blank;
}

double TLineView::XOf(const TRow& row, std::size_t offset) const {
  const std::string_view text =
      std::string_view(text_.Bytes).substr(row.From, std::clamp(offset, row.From, row.To) - row.From);
  if (monospace_) return LeadWidth(row) + static_cast<double>(Units16(text)) * CharWidth();
  return LeadWidth(row) + QFontMetricsF(font()).horizontalAdvance(BytesToQString(text));
}

void TLineView::Relayout() {
  const double cw = CharWidth();
  int textWidth = std::max(1, viewport()->width() - TextLeft());
  // More lines than fit: the vertical scroll bar is about to appear and take
  // its width. Wrapping for that width now spares a second pass over every
  // line (a million of them, in a large body) when it does.
  const int barWidth = verticalScrollBar()->sizeHint().width();
  bool barTaken = verticalScrollBar()->isVisible();
  if (wrap_ && !barTaken && LineCount() > VisibleRows()) {
    textWidth = std::max(1, textWidth - barWidth);
    barTaken = true;
  }
  // Rows are counted again only when what they depend on changed: a wrapped
  // large body's rows are counted again, and height changes are frequent.
  const auto columnsOf = [cw](int width) {
    return static_cast<std::size_t>(std::max(1.0, std::floor((width - cw / 2) / cw)));
  };
  const std::size_t columns = columnsOf(textWidth);
  const bool relaid = rowsStale_ || columns != rows_.Columns() || wrap_ != rows_.Wrapped();
  if (relaid) {
    rows_.Set(&text_, wrap_, columns);
    if (!rows_.Counted()) countTimer_->start();
  }
  rowsStale_ = false;
  // The first rows are counted now, so that a small text's range is exact
  // from the start and a long line shows the scroll bar it needs.
  if (!rows_.Counted() && rows_.CountMore(std::chrono::milliseconds(2))) countTimer_->stop();
  if (wrap_ && relaid && !barTaken && rows_.Count() > VisibleRows()) {
    // A long line's rows need the vertical scroll bar: wrap for the width it leaves.
    textWidth = std::max(1, textWidth - barWidth);
    rows_.Set(&text_, wrap_, columnsOf(textWidth));
    if (!rows_.CountMore(std::chrono::milliseconds(2))) countTimer_->start();
  }
  SetRowRange();
  const double width = wrap_ ? 0 : static_cast<double>(text_.Widest() + text_.Depths.MaxIndent() + 1) * cw;
  const int extra = static_cast<int>(std::min<double>(width - textWidth, INT32_MAX));
  horizontalScrollBar()->setRange(0, std::max(0, extra));
  horizontalScrollBar()->setPageStep(textWidth);
  horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(cw)));
  viewport()->update();
  if (relaid) emit rowsChanged();
}

std::size_t TLineView::VisibleRows() const {
  return static_cast<std::size_t>(std::max(1, viewport()->height() / LineHeight()));
}

void TLineView::SetRowRange() {
  const int visibleRows = static_cast<int>(VisibleRows());
  const auto rows = static_cast<long long>(rows_.Count());
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(rows - visibleRows, 0, INT32_MAX)));
  verticalScrollBar()->setPageStep(visibleRows);
  verticalScrollBar()->setSingleStep(1);
}

void TLineView::CountRows() {
  // A slice well inside a frame; the rows in sight were counted when asked for.
  if (rows_.CountMore(std::chrono::milliseconds(4))) countTimer_->stop();
  SetRowRange();
  viewport()->update();
}

void TLineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  PlaceFindBar();
  Relayout();
}

void TLineView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    rowsStale_ = true;
    Relayout();
  }
}

void TLineView::SetSyntax(TSyntax syntax) {
  syntax_ = syntax;
  viewport()->update();
}

void TLineView::PaintGutter(QPainter& painter, const TRow& row, int top) const {
  const int left = TextLeft();
  if (left == 0 || row.Index > 0) return;  // a wrapped line is numbered on its first row only
  const QString number = QString::number(static_cast<qulonglong>(row.Line + 1));
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(QRectF(0, top, left - CharWidth() / 2, LineHeight()), Qt::AlignRight | Qt::AlignVCenter, number);
}

void TLineView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& pal = palette();
  painter.fillRect(event->rect(), pal.base());
  painter.setFont(font());
  const int lh = LineHeight();
  const int ascent = fontMetrics().ascent();
  const double cw = CharWidth();
  const int left = TextLeft();
  const int hx = horizontalScrollBar()->value();
  const int width = viewport()->width() - left;
  const std::size_t selBegin = std::min(anchor_, cursor_), selEnd = std::max(anchor_, cursor_);
  // An inactive selection is drawn in the inactive colours, as Qt's own
  // boxes do, so that the box with the focus stands out.
  const QPalette::ColorGroup group =
      hasFocus() || findBar_->isAncestorOf(focusWidget()) ? QPalette::Active : QPalette::Inactive;
  if (left > 0) painter.fillRect(QRect(0, 0, left, viewport()->height()), pal.alternateBase());

  // The rows in sight are walked from the first, never bounded by Count():
  // while a wrapped text is being counted that is an estimate, and may be
  // short of a long line's rows.
  const auto first = static_cast<std::size_t>(verticalScrollBar()->value());
  TRow row = rows_.At(first);
  const std::size_t last = first + static_cast<std::size_t>(viewport()->height() / lh) + 2;
  const std::size_t cursorRow = hasFocus() ? rows_.RowOf(cursor_) : SIZE_MAX;
  painter.setClipRect(QRect(left, 0, width, viewport()->height()));
  for (std::size_t r = first; r < last; ++r) {
    const int top = static_cast<int>(r - first) * lh;
    const std::string_view bytes = std::string_view(text_.Bytes).substr(row.From, row.To - row.From);
    // Only the part of a long line that is in sight is decoded and drawn.
    QString shown;
    const double lead = LeadWidth(row);
    double x0 = left - hx + lead;
    if (monospace_) {
      const std::size_t firstUnit = static_cast<std::size_t>(std::max(0.0, (hx - lead) / cw));
      const std::size_t from = ByteOfUnit(bytes, firstUnit);
      const std::size_t units = Units16(bytes.substr(0, from));
      const std::size_t span = ByteOfUnit(bytes.substr(from), static_cast<std::size_t>(width / cw) + 2);
      shown = BytesToQString(bytes.substr(from, span));
      x0 += static_cast<double>(units) * cw;
    } else {
      shown = BytesToQString(bytes);
    }

    // The line break belongs to the last row of its line.
    const bool lastRow = row.To == LineEnd(row.Line);
    const std::size_t breakEnd = lastRow ? text_.BreakEnd(row.Line) : row.To;
    QRectF selected;
    if (selBegin < selEnd && selBegin <= breakEnd && selEnd > row.From && !(selBegin == breakEnd && !lastRow)) {
      // A line begun inside the selection has its indentation selected too.
      const double x1 =
          selBegin < row.From && row.Index == 0 ? left - hx : left + XOf(row, std::max(selBegin, row.From)) - hx;
      double x2 = left + XOf(row, std::min(selEnd, row.To)) - hx;
      if (lastRow && selEnd > row.To && breakEnd > row.To) x2 += cw / 2;  // the line break is selected too
      selected = QRectF(x1, top, std::max(0.0, x2 - x1), lh);
      painter.fillRect(selected, pal.brush(group, QPalette::Highlight));
    }
    painter.setPen(pal.text().color());
    if (syntax_ != TSyntax::kNone && monospace_) {
      // Stretch by stretch: plain text in the text colour, runs in theirs.
      int at = 0;
      const auto draw = [&](int from, int to, const QColor& colour) {
        if (to <= from) return;
        painter.setPen(colour);
        painter.drawText(QPointF(x0 + from * cw, top + ascent), shown.mid(from, to - from));
      };
      for (const TColourRun& run : ColourRuns(shown, syntax_)) {
        draw(at, run.Start, pal.text().color());
        draw(run.Start, run.Start + run.Length, run.Colour);
        at = run.Start + run.Length;
      }
      draw(at, static_cast<int>(shown.size()), pal.text().color());
    } else {
      painter.drawText(QPointF(x0, top + ascent), shown);
    }
    if (!selected.isEmpty()) {
      painter.save();
      painter.setClipRect(selected, Qt::IntersectClip);
      painter.setPen(pal.color(group, QPalette::HighlightedText));
      painter.drawText(QPointF(x0, top + ascent), shown);
      painter.restore();
    }
    if (r == cursorRow) {
      const double x = left + XOf(row, cursor_) - hx;
      painter.setPen(pal.text().color());
      painter.drawLine(QPointF(x, top), QPointF(x, top + lh - 1));
    }
    if (left > 0) {
      painter.save();
      painter.setClipping(false);
      PaintGutter(painter, row, top);
      painter.restore();
    }
    const TRow next = rows_.Next(row);
    if (next == row) break;  // the last row (the count may still be an estimate)
    row = next;
  }
}

std::size_t TLineView::OffsetAt(QPoint point) const {
  const int lh = LineHeight();
  const long long at = verticalScrollBar()->value() + (point.y() < 0 ? -1 : point.y() / lh);
  const TRow row =
      rows_.At(static_cast<std::size_t>(std::clamp<long long>(at, 0, static_cast<long long>(rows_.Count()) - 1)));
  const double x = point.x() - TextLeft() + horizontalScrollBar()->value() - LeadWidth(row);
  const std::string_view text = std::string_view(text_.Bytes).substr(row.From, row.To - row.From);
  std::size_t within;
  if (monospace_) {
    within = ByteOfUnit(text, static_cast<std::size_t>(std::max(0.0, std::round(x / CharWidth()))));
  } else {
    // The first boundary whose x passes the point, by halving.
    const QString shown = BytesToQString(text);
    const QFontMetricsF fm(font());
    qsizetype lo = 0, hi = shown.size();
    while (lo < hi) {
      const qsizetype mid = (lo + hi) / 2;
      if (fm.horizontalAdvance(shown.left(mid + 1)) - fm.horizontalAdvance(shown.at(mid)) / 2 < x)
        lo = mid + 1;
      else
        hi = mid;
    }
    within = ByteOfUnit(text, static_cast<std::size_t>(lo));
  }
  return row.From + within;
}

QRect TLineView::CharRect(std::size_t offset) const {
  const std::size_t r = rows_.RowOf(offset);
  const TRow row = rows_.At(r);
  const int lh = LineHeight();
  const double shift = TextLeft() - horizontalScrollBar()->value();
  const double x = XOf(row, offset) + shift;
  const std::size_t next =
      std::min(row.To, row.From + NextBoundary(std::string_view(text_.Bytes).substr(row.From, row.To - row.From),
                                               std::min(offset, row.To) - row.From));
  const double right = XOf(row, next) + shift;
  const long long top = (static_cast<long long>(r) - verticalScrollBar()->value()) * lh;
  return QRect(static_cast<int>(x), static_cast<int>(top), std::max(1, static_cast<int>(right - x)), lh);
}

void TLineView::EnsureVisible(std::size_t offset) {
  const std::size_t r = rows_.RowOf(offset);
  const int visible = std::max(1, viewport()->height() / LineHeight());
  auto* v = verticalScrollBar();
  if (static_cast<long long>(r) < v->value())
    v->setValue(static_cast<int>(r));
  else if (static_cast<long long>(r) >= v->value() + visible)
    v->setValue(static_cast<int>(r) - visible + 1);
  const double x = XOf(rows_.At(r), offset);
  auto* h = horizontalScrollBar();
  const int margin = static_cast<int>(CharWidth() * 4);
  const int textWidth = viewport()->width() - TextLeft();
  if (x < h->value())
    h->setValue(std::max(0, static_cast<int>(x) - margin));
  else if (x > h->value() + textWidth - margin)
    h->setValue(static_cast<int>(x) - textWidth + margin);
}

void TLineView::Select(std::size_t anchor, std::size_t cursor) {
  anchor_ = std::min(anchor, text_.Bytes.size());
  cursor_ = std::min(cursor, text_.Bytes.size());
  viewport()->update();
  NotifyLineViewSelection(this);
  if (anchor_ != cursor_ && QGuiApplication::clipboard()->supportsSelection()) primaryTimer_->start();
  emit selectionChanged();
}

void TLineView::SetPrimarySelection() const {
  if (anchor_ != cursor_) CopyRange(std::min(anchor_, cursor_), std::max(anchor_, cursor_), QClipboard::Selection);
}

std::string_view TLineView::SelectedBytes() const {
  const std::size_t from = std::min(anchor_, cursor_);
  return std::string_view(text_.Bytes).substr(from, std::max(anchor_, cursor_) - from);
}

void TLineView::copy() const {
  CopyRange(std::min(anchor_, cursor_), std::max(anchor_, cursor_), QClipboard::Clipboard);
}

void TLineView::copyAll() const { CopyRange(0, text_.Bytes.size(), QClipboard::Clipboard); }

void TLineView::CopyRange(std::size_t from, std::size_t to, QClipboard::Mode mode) const {
  if (text_.Depths.Empty())
    CopyBytes(std::string_view(text_.Bytes).substr(from, to - from), mode);
  else
    CopyBytes(text_.Shown(from, to), mode);  // the indentation as it is drawn
}

void TLineView::CopyBytes(std::string_view bytes, QClipboard::Mode mode) const {
  auto* data = new QMimeData;
  data->setText(BytesToQString(bytes));
  if (!IsValidUtf8(bytes))
    data->setData(QString::fromLatin1(kRawBytesMime), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QGuiApplication::clipboard()->setMimeData(data, mode);
}

void TLineView::AddContextAction(QAction* action) { contextActions_.append(action); }

QMenu* TLineView::CreateContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copyAction = menu->addAction(tr("&Copy"), this, &TLineView::copy);
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(anchor_ != cursor_);
  menu->addAction(tr("Select &All"), this, &TLineView::selectAll)->setShortcut(QKeySequence::SelectAll);
  menu->addAction(tr("&Find..."), this, &TLineView::OpenFind)->setShortcut(QKeySequence::Find);
  if (!contextActions_.isEmpty()) {
    menu->addSeparator();
    menu->addActions(contextActions_);
  }
  return menu;
}

void TLineView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TLineView::MoveCursor(std::size_t offset, bool extend) {
  Select(extend ? anchor_ : offset, offset);
  EnsureVisible(cursor_);
}

void TLineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  MoveCursor(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TLineView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  MoveCursor(OffsetAt(event->position().toPoint()), true);
}

void TLineView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A word: the run of bytes around the point that are neither blank nor punctuation.
  const std::size_t at = OffsetAt(event->position().toPoint());
  const std::size_t line = LineOf(at);
  const auto isWord = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  std::size_t from = at, to = at;
  while (from > LineStart(line) && isWord(text_.Bytes[from - 1])) --from;
  while (to < LineEnd(line) && isWord(text_.Bytes[to])) ++to;
  Select(from, to);
}

void TLineView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) return copy();
  if (event == QKeySequence::SelectAll) return selectAll();
  if (event == QKeySequence::Find) return OpenFind();
  if (event == QKeySequence::FindNext || event == QKeySequence::FindPrevious) {
    if (findBar_->NeedleText().isEmpty()) return OpenFind();
    FindFromBar(event == QKeySequence::FindPrevious, false);
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const std::size_t line = LineOf(cursor_);
  const std::size_t start = LineStart(line), end = LineEnd(line);
  const std::size_t at = std::min(cursor_, end);
  const int page = std::max(1, viewport()->height() / LineHeight() - 1);
  const auto toLine = [&](long long target) {
    const auto clamped =
        static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(LineCount()) - 1));
    return OffsetOfColumn(clamped, ColumnOf(line, at));
  };
  std::size_t to;
  switch (event->key()) {
    case Qt::Key_Left:
      to = at > start ? start + PreviousBoundary(Line(line), at - start) : (line > 0 ? LineEnd(line - 1) : 0);
      break;
    case Qt::Key_Right:
      to = at < end ? start + NextBoundary(Line(line), at - start) : text_.BreakEnd(line);
      break;
    case Qt::Key_Up:
      to = toLine(static_cast<long long>(line) - 1);
      break;
    case Qt::Key_Down:
      to = toLine(static_cast<long long>(line) + 1);
      break;
    case Qt::Key_PageUp:
      to = toLine(static_cast<long long>(line) - page);
      break;
    case Qt::Key_PageDown:
      to = toLine(static_cast<long long>(line) + page);
      break;
    case Qt::Key_Home:
      to = ctrl ? 0 : start;
      break;
    case Qt::Key_End:
      to = ctrl ? text_.Bytes.size() : end;
      break;
    default:
      return QAbstractScrollArea::keyPressEvent(event);
  }
  MoveCursor(to, extend);
}

void TLineView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TLineView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// Find.

void TLineView::OpenFind() {
  findBar_->Open();
  PlaceFindBar();
}

void TLineView::CloseFind() {
  findBar_->hide();
  PlaceFindBar();
  setFocus(Qt::OtherFocusReason);
}

void TLineView::PlaceFindBar() {
  const int height = findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
  setViewportMargins(0, 0, 0, height);
  if (height > 0) {
    // The vertical scroll bar runs the full height beside the margins: the bar
    // stops short of it so that the count at its right end stays in sight.
    const QRect inner = contentsRect();
    const int hbar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    const int vbar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    findBar_->setGeometry(inner.left(), inner.bottom() + 1 - height - hbar, inner.width() - vbar, height);
  }
}

bool TLineView::FindFromBar(bool backward, bool fresh) {
  const std::size_t from = std::min(anchor_, cursor_);
  const TByteNeedle needle = findBar_->Needle();
  if (fresh && !backward) {
    // A changed needle starts from the selection itself, so typing on
    // extends the match in place; the worker answers through ShowMatch.
    find_->Search(needle, from);
    return true;
  }
  const std::size_t to = fresh ? from : std::max(anchor_, cursor_);
  const std::size_t found = find_->Next(needle, from, to, backward);
  ShowMatch(found);
  return found != kNoMatch;
}

void TLineView::ShowMatch(std::size_t found) {
  if (found == kNoMatch) {
    // A match of what was typed before is no match of this needle.
    const std::size_t from = std::min(anchor_, cursor_);
    Select(from, from);
    return;
  }
  const std::size_t length = find_->Needle().Bytes.size();
  Select(found, found + length);
  EnsureVisible(found + length);
  EnsureVisible(found);
}

bool TLineView::FindNext(const QString& needle, bool backward) {
  findBar_->SetNeedleText(needle);
  return FindFromBar(backward, false);
}

QString TLineView::FindStatus() const { return find_->Status(); }

bool TLineView::FindCounted() const { return find_->Counted(); }

bool TLineView::FindSearching() const { return find_->Searching(); }

std::size_t TLineView::MatchCount() const { return find_->Count(); }

}  // namespace halvorn
