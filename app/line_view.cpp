/*
 * Shows a byte buffer as read-only text that can be scrolled, selected, copied and searched,
 * without building a layout for the whole of it. Prepare indexes the bytes, SetText swaps them in
 * and resets what depended on the old text, and TakeText hands them out again. Positions are byte
 * offsets into bytes_: XOf and OffsetAt translate between them and pixels, UnitOf and OffsetOfUnit
 * between them and UTF-16 units. Mouse, keys and find move the selection through Select, which
 * tells accessibility and listeners. Find jumps to a match at once, while a timer counts all the
 * matches slice by slice.
 */
#include "app/line_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/line_view_accessible.h"
#include "app/memotext.h"

namespace halvorn {
namespace {

// Offered beside the text on the clipboard when the text cannot give the
// bytes back exactly (bytes that are not UTF-8).
constexpr char kRawBytesMime[] = "application/octet-stream";
// Matches are counted this many bytes per turn of the event loop.
constexpr std::size_t kCountSlice = 2u << 20;
// Match offsets kept for "n of m"; beyond this only the count goes on.
constexpr std::size_t kKeptMatches = 1u << 22;

std::string ToBytes(const QString& text) { return QStringToBytes(text); }

// Gives a pointer into hay, so callers subtract the start of the full text to get an offset, even
// when they searched a part of it. An empty needle finds nothing.
const char* Search(std::string_view hay, std::string_view needle) {
  if (needle.empty() || hay.size() < needle.size()) return nullptr;
  return static_cast<const char*>(::memmem(hay.data(), hay.size(), needle.data(), needle.size()));
}

// The last match that starts before `before`, searched backwards in windows.
std::size_t SearchBackward(std::string_view text, std::string_view needle, std::size_t before) {
  constexpr std::size_t kWindow = 1u << 20;
  // Lets a match begin at before - 1 at the latest: with a needle of 3 bytes and before at 10, end
  // is 12 and the last possible start is 9.
  std::size_t end = std::min(text.size(), before + needle.size() - 1);
  while (end >= needle.size()) {
    const std::size_t begin = end > kWindow ? end - kWindow : 0;
    std::size_t last = std::string::npos;
    // Searches forward inside the window and keeps the last hit. Going on one byte after each hit
    // also finds matches that overlap.
    for (std::size_t from = begin;;) {
      const char* at = Search(text.substr(from, end - from), needle);
      if (at == nullptr) break;
      last = static_cast<std::size_t>(at - text.data());
      from = last + 1;
    }
    if (last != std::string::npos) return last;
    if (begin == 0) break;
    // The next window reaches needle.size() - 1 bytes into this one. With begin at 5000 and 3
    // bytes, end becomes 5002, so a match starting at 4999 across the edge is found, and none
    // starting at 5000 is looked at twice.
    end = begin + needle.size() - 1;
  }
  return std::string::npos;
}

}  // namespace

TLineView::TLineView(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallLineViewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(Qt::IBeamCursor);
  SetMonospace(true);

  findBar_ = new QWidget(this);
  findBar_->setObjectName(QStringLiteral("findBar"));
  auto* layout = new QHBoxLayout(findBar_);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* label = new QLabel(tr("Find:"), findBar_);
  findField_ = new QLineEdit(findBar_);
  findField_->setObjectName(QStringLiteral("findField"));
  label->setBuddy(findField_);
  findCount_ = new QLabel(findBar_);
  findCount_->setObjectName(QStringLiteral("findCount"));
  layout->addWidget(label);
  layout->addWidget(findField_, 1);
  layout->addWidget(findCount_);
  findField_->installEventFilter(this);
  findBar_->hide();
  // textEdited comes only from the user's typing, so the setText in FindNext does not call back
  // into this.
  connect(findField_, &QLineEdit::textEdited, this, [this] { FindNext(findField_->text()); });
  connect(this, &TLineView::findStatusChanged, this, [this] { findCount_->setText(FindStatus()); });

  countTimer_ = new QTimer(this);
  // An interval of 0 runs one slice per turn of the event loop, so painting and input go on while
  // a large text is counted.
  countTimer_->setInterval(0);
  connect(countTimer_, &QTimer::timeout, this, &TLineView::CountSlice);
}

TLineView::~TLineView() = default;

// Uses no member of the view. Widest is measured in bytes, which costs no decoding of the text.
TLineViewText TLineView::Prepare(std::string bytes) {
  TLineViewText text{std::move(bytes), {}, 0};
  text.Index = TLineIndex(text.Bytes);
  for (std::size_t i = 0; i < text.Index.Count(); ++i) text.Widest = std::max(text.Widest, text.Index.End(i) - text.Index.Start(i));
  return text;
}

// Moves the text out and leaves the view empty but usable. The width is read before SetText, which
// overwrites it.
TLineViewText TLineView::TakeText() {
  TLineViewText text;
  text.Bytes.swap(bytes_);  // a swap moves the buffer itself, never a copy
  text.Index = std::exchange(index_, TLineIndex());
  text.Widest = widestLine_;
  SetText({});
  return text;
}

// Everything that held offsets into the old bytes is reset here: selection, current match, unit
// blocks and match count. The old bytes go into the argument by the swap and are freed with it on
// return.
void TLineView::SetText(TLineViewText text) {
  bytes_.swap(text.Bytes);
  index_ = std::move(text.Index);
  widestLine_ = text.Widest;
  anchor_ = cursor_ = 0;
  currentMatch_ = std::string::npos;
  blockUnits_.clear();
  // The needle outlives the text, so an open search is counted again in the new one.
  if (!countNeedle_.empty()) StartCount();
  ResetLineViewAccessibility(this);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
  emit selectionChanged();
}

QString TLineView::toPlainText() const { return BytesToQString(bytes_); }

// An empty text still counts as one line. That gives the cursor a place, and the clamps to
// LineCount() - 1 elsewhere depend on it.
std::size_t TLineView::LineCount() const { return std::max<std::size_t>(1, index_.Count()); }

std::size_t TLineView::LineStart(std::size_t i) const { return index_.Count() == 0 ? 0 : index_.Start(i); }

std::size_t TLineView::LineEnd(std::size_t i) const { return index_.Count() == 0 ? 0 : index_.End(i); }

std::string_view TLineView::Line(std::size_t i) const {
  return std::string_view(bytes_).substr(LineStart(i), LineEnd(i) - LineStart(i));
}

std::size_t TLineView::LineOf(std::size_t offset) const {
  std::size_t lo = 0, hi = LineCount();  // the answer is in [lo, hi)
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (LineStart(mid) <= offset) lo = mid; else hi = mid;
  }
  return lo;
}

void TLineView::SetMonospace(bool on) {
  monospace_ = on;
  setFont(on ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont());
  UpdateScrollBars();
  viewport()->update();
}

int TLineView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// One M stands for every column in monospace mode; painting, hit testing and scrolling all
// multiply by it and must keep to the same width.
double TLineView::CharWidth() const { return QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')); }

// The offset must not lie before the line's start, or the subtraction wraps round. One inside the
// line break gives the x of the line's end.
double TLineView::XOf(std::size_t line, std::size_t offset) const {
  const std::string_view text = Line(line);
  const std::size_t upTo = std::min(offset, LineEnd(line)) - LineStart(line);
  if (monospace_) return static_cast<double>(Units16(text.substr(0, upTo))) * CharWidth();
  return QFontMetricsF(font()).horizontalAdvance(BytesToQString(text.substr(0, upTo)));
}

// To be called whenever the text, the font or the viewport's size changes, since the ranges come
// from all three. The vertical bar counts lines, not pixels: 100 lines with 30 in sight give a
// range of 0 to 70.
void TLineView::UpdateScrollBars() {
  const int lh = LineHeight();
  const int visibleLines = std::max(1, viewport()->height() / lh);
  const auto lines = static_cast<long long>(LineCount());
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(lines - visibleLines, 0, INT32_MAX)));
  verticalScrollBar()->setPageStep(visibleLines);
  verticalScrollBar()->setSingleStep(1);
  // The widest line is known in bytes, and UTF-8 never needs more UTF-16 units than bytes, so the
  // range may be too long but not too short for the fixed font. The extra column leaves room for
  // the caret at the line's end.
  const double width = static_cast<double>(widestLine_ + 1) * CharWidth();
  const int extra = static_cast<int>(std::min<double>(width - viewport()->width(), INT32_MAX));
  horizontalScrollBar()->setRange(0, std::max(0, extra));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(CharWidth())));
}

void TLineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  PlaceFindBar();
  UpdateScrollBars();
}

void TLineView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateScrollBars();
}

void TLineView::SetSyntax(TSyntax syntax) {
  syntax_ = syntax;
  viewport()->update();
}

void TLineView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& pal = palette();
  painter.fillRect(event->rect(), pal.base());
  painter.setFont(font());
  const int lh = LineHeight();
  const int ascent = fontMetrics().ascent();
  const double cw = CharWidth();
  const int hx = horizontalScrollBar()->value();
  const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
  // Two rows more than fit whole, so that a row cut off at the bottom is drawn too: a height of
  // 100 with rows of 16 gives 6 + 2.
  const std::size_t last = std::min(LineCount(), first + static_cast<std::size_t>(viewport()->height() / lh) + 2);
  const std::size_t selBegin = std::min(anchor_, cursor_), selEnd = std::max(anchor_, cursor_);
  const int width = viewport()->width();

  for (std::size_t i = first; i < last; ++i) {
    const int top = static_cast<int>(i - first) * lh;
    const std::string_view line = Line(i);
    // Only the part of a long line that is in sight is decoded and drawn.
    QString shown;
    double x0 = -hx;
    if (monospace_) {
      // With hx at 100 and cw at 8 the first unit is 12. For plain ASCII x0 is then 96 - 100 = -4,
      // so the first character is cut off at the left edge by as much as the scrolling asks.
      const std::size_t firstUnit = static_cast<std::size_t>(std::max(0.0, hx / cw));
      const std::size_t from = ByteOfUnit(line, firstUnit);
      // Counted again from the byte reached, which need not be firstUnit exactly, for instance
      // when the line ends before it.
      const std::size_t units = Units16(line.substr(0, from));
      const std::size_t span = ByteOfUnit(line.substr(from), static_cast<std::size_t>(width / cw) + 2);
      shown = BytesToQString(line.substr(from, span));
      x0 = static_cast<double>(units) * cw - hx;
    } else {
      shown = BytesToQString(line);
    }

    const std::size_t lineStart = LineStart(i);
    const std::size_t lineEnd = LineEnd(i);
    const std::size_t breakEnd = i + 1 < LineCount() ? LineStart(i + 1) : bytes_.size();
    QRectF selected;
    if (selBegin < selEnd && selBegin <= breakEnd && selEnd > lineStart) {
      const double x1 = XOf(i, std::max(selBegin, lineStart)) - hx;
      double x2 = XOf(i, std::min(selEnd, lineEnd)) - hx;
      if (selEnd > lineEnd && breakEnd > lineEnd) x2 += cw / 2;  // the line break is selected too
      selected = QRectF(x1, top, std::max(0.0, x2 - x1), lh);
      painter.fillRect(selected, pal.highlight());
    }
    painter.setPen(pal.text().color());
    // Colours need the fixed font, since each stretch is placed by its unit count times cw. The
    // runs are worked out on the visible part of the line alone.
    if (syntax_ != TSyntax::kNone && monospace_) {
      // Stretch by stretch: plain text in the text colour, runs in theirs.
      int at = 0;
      // Skips empty stretches, which arise where two runs touch or a run begins or ends the line.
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
    // Draws the same text at the same place again in the highlight's text colour, clipped to the
    // selection, so glyphs do not shift when they are selected.
    if (!selected.isEmpty()) {
      painter.save();
      painter.setClipRect(selected);
      painter.setPen(pal.highlightedText().color());
      painter.drawText(QPointF(x0, top + ascent), shown);
      painter.restore();
    }
  }
  if (hasFocus()) {
    const std::size_t line = LineOf(cursor_);
    if (line >= first && line < last) {
      const double x = XOf(line, cursor_) - hx;
      const int top = static_cast<int>(line - first) * lh;
      painter.setPen(pal.text().color());
      painter.drawLine(QPointF(x, top), QPointF(x, top + lh - 1));
    }
  }
}

// Gives the byte offset of the character boundary nearest to a point in the viewport. The row is
// clamped, so a point beyond the text falls on its first or last line.
std::size_t TLineView::OffsetAt(QPoint point) const {
  const int lh = LineHeight();
  // Dividing a small negative y would round to 0 and stay on the top row. With -1 a drag above the
  // view reaches the line before, and MoveCursor then scrolls to it.
  const long long row = verticalScrollBar()->value() + (point.y() < 0 ? -1 : point.y() / lh);
  const std::size_t line = static_cast<std::size_t>(std::clamp<long long>(row, 0, static_cast<long long>(LineCount()) - 1));
  const double x = point.x() + horizontalScrollBar()->value();
  const std::string_view text = Line(line);
  std::size_t within;
  if (monospace_) {
    // Rounds to the nearer side of a character: x of 21 with a width of 8 is 2.6 and gives column
    // 3.
    within = ByteOfUnit(text, static_cast<std::size_t>(std::max(0.0, std::round(x / CharWidth()))));
  } else {
    // The first boundary whose x passes the point, by halving.
    const QString shown = BytesToQString(text);
    const QFontMetricsF fm(font());
    qsizetype lo = 0, hi = shown.size();
    while (lo < hi) {
      const qsizetype mid = (lo + hi) / 2;
      // Compares x with the middle of character mid; past the middle, the boundary after it is the
      // nearer one.
      if (fm.horizontalAdvance(shown.left(mid + 1)) - fm.horizontalAdvance(shown.at(mid)) / 2 < x) lo = mid + 1; else hi = mid;
    }
    within = ByteOfUnit(text, static_cast<std::size_t>(lo));
  }
  return LineStart(line) + within;
}

QRect TLineView::CharRect(std::size_t offset) const {
  const std::size_t line = LineOf(offset);
  const int lh = LineHeight();
  const double x = XOf(line, offset) - horizontalScrollBar()->value();
  const double next = XOf(line, LineStart(line) + NextBoundary(Line(line), offset - LineStart(line))) - horizontalScrollBar()->value();
  const long long top = (static_cast<long long>(line) - verticalScrollBar()->value()) * lh;
  // At a line's end there is no next character and the width would be 0, so at least one pixel is
  // given.
  return QRect(static_cast<int>(x), static_cast<int>(top), std::max(1, static_cast<int>(next - x)), lh);
}

void TLineView::EnsureVisible(std::size_t offset) {
  const std::size_t line = LineOf(offset);
  const int visible = std::max(1, viewport()->height() / LineHeight());
  auto* v = verticalScrollBar();
  if (static_cast<long long>(line) < v->value()) v->setValue(static_cast<int>(line));
  else if (static_cast<long long>(line) >= v->value() + visible) v->setValue(static_cast<int>(line) - visible + 1);
  const double x = XOf(line, offset);
  auto* h = horizontalScrollBar();
  const int margin = static_cast<int>(CharWidth() * 4);
  if (x < h->value()) h->setValue(std::max(0, static_cast<int>(x) - margin));
  else if (x > h->value() + viewport()->width() - margin) h->setValue(static_cast<int>(x) - viewport()->width() + margin);
}

// Both ends are clamped to the text, so a caller may pass offsets too large. The cursor may lie
// before the anchor; users of the selection take the lower and the higher of the two.
void TLineView::Select(std::size_t anchor, std::size_t cursor) {
  anchor_ = std::min(anchor, bytes_.size());
  cursor_ = std::min(cursor, bytes_.size());
  viewport()->update();
  NotifyLineViewSelection(this);
  emit selectionChanged();
}

std::string_view TLineView::SelectedBytes() const {
  const std::size_t from = std::min(anchor_, cursor_);
  return std::string_view(bytes_).substr(from, std::max(anchor_, cursor_) - from);
}

void TLineView::copy() const { CopyBytes(SelectedBytes()); }

void TLineView::copyAll() const { CopyBytes(bytes_); }

void TLineView::CopyBytes(std::string_view bytes) const {
  // The clipboard takes ownership in setMimeData, so nothing is deleted here.
  auto* data = new QMimeData;
  data->setText(BytesToQString(bytes));
  if (!IsValidUtf8(bytes)) data->setData(QString::fromLatin1(kRawBytesMime), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

// With extend the anchor stays where it was and the selection grows or shrinks; without it both
// ends go to the offset and the selection is empty.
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
  // Every byte from 0x80 up counts as part of a word, so the selection never ends in the middle of
  // a multi-byte UTF-8 character.
  const auto isWord = [](char c) { return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t from = at, to = at;
  while (from > LineStart(line) && isWord(bytes_[from - 1])) --from;
  while (to < LineEnd(line) && isWord(bytes_[to])) ++to;
  Select(from, to);
}

void TLineView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) return copy();
  if (event == QKeySequence::SelectAll) return selectAll();
  if (event == QKeySequence::Find) return OpenFind();
  if (event == QKeySequence::FindNext || event == QKeySequence::FindPrevious) {
    // With nothing to look for yet, find next and find previous open the bar instead.
    if (findField_->text().isEmpty()) return OpenFind();
    FindNext(findField_->text(), event == QKeySequence::FindPrevious);
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const std::size_t line = LineOf(cursor_);
  const std::size_t start = LineStart(line), end = LineEnd(line);
  // A cursor between the two bytes of a CR LF break is treated as standing at the line's end,
  // which keeps at - start within the line.
  const std::size_t at = std::min(cursor_, end);
  // One row less than fits, so that a page step keeps a line of the old view in sight.
  const int page = std::max(1, viewport()->height() / LineHeight() - 1);
  // Keeps the column in UTF-16 units, not bytes, so that lines with other characters line up. It
  // is taken from the cursor at each key, and no wider column is remembered across a short line.
  const auto toLine = [&](long long target) {
    const auto clamped = static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(LineCount()) - 1));
    const std::size_t column = Units16(Line(line).substr(0, at - start));
    return LineStart(clamped) + ByteOfUnit(Line(clamped), column);
  };
  std::size_t to;
  switch (event->key()) {
    // At a line's start the cursor steps to the end of the line before, passing over the whole
    // break at once; Key_Right does the reverse.
    case Qt::Key_Left: to = at > start ? start + PreviousBoundary(Line(line), at - start) : (line > 0 ? LineEnd(line - 1) : 0); break;
    case Qt::Key_Right: to = at < end ? start + NextBoundary(Line(line), at - start) : (line + 1 < LineCount() ? LineStart(line + 1) : bytes_.size()); break;
    case Qt::Key_Up: to = toLine(static_cast<long long>(line) - 1); break;
    case Qt::Key_Down: to = toLine(static_cast<long long>(line) + 1); break;
    case Qt::Key_PageUp: to = toLine(static_cast<long long>(line) - page); break;
    case Qt::Key_PageDown: to = toLine(static_cast<long long>(line) + page); break;
    case Qt::Key_Home: to = ctrl ? 0 : start; break;
    case Qt::Key_End: to = ctrl ? bytes_.size() : end; break;
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  MoveCursor(to, extend);
}

// The caret is drawn only with the focus, so gaining or losing it needs a repaint.
void TLineView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TLineView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// Offsets as screen readers count them.

namespace {
// Lines between two stored counts. Larger blocks save memory, but UnitOf and OffsetOfUnit then
// have more text to go through from the block's start.
constexpr std::size_t kUnitBlock = 1024;
}

void TLineView::BuildUnitBlocks() const {
  if (!blockUnits_.empty()) return;
  const std::string_view text(bytes_);
  std::size_t units = 0;
  std::size_t done = 0;
  for (std::size_t line = 0; line < LineCount(); line += kUnitBlock) {
    const std::size_t at = LineStart(line);
    units += Units16(text.substr(done, at - done));
    done = at;
    blockUnits_.push_back(units);
  }
  unitCount_ = units + Units16(text.substr(done));
}

std::size_t TLineView::UnitCount() const {
  BuildUnitBlocks();
  return unitCount_;
}

std::size_t TLineView::UnitOf(std::size_t offset) const {
  BuildUnitBlocks();
  offset = std::min(offset, bytes_.size());
  const std::size_t block = LineOf(offset) / kUnitBlock;
  const std::size_t from = LineStart(block * kUnitBlock);
  return blockUnits_[block] + Units16(std::string_view(bytes_).substr(from, offset - from));
}

std::size_t TLineView::OffsetOfUnit(std::size_t unit) const {
  BuildUnitBlocks();
  // Finds the first block that begins after the unit and steps one back; the first entry is 0, so
  // there is always one to step back to. With counts 0, 50000 and 98000, unit 60000 lies 10000
  // units into block 1.
  const auto after = std::upper_bound(blockUnits_.begin(), blockUnits_.end(), unit);
  const auto block = static_cast<std::size_t>(after - blockUnits_.begin()) - 1;
  const std::size_t from = LineStart(block * kUnitBlock);
  return from + ByteOfUnit(std::string_view(bytes_).substr(from), unit - blockUnits_[block]);
}

// Find.

void TLineView::OpenFind() {
  findBar_->show();
  PlaceFindBar();
  findField_->setFocus(Qt::ShortcutFocusReason);
  findField_->selectAll();
}

void TLineView::CloseFind() {
  findBar_->hide();
  // Must follow hide(), since it gives the bar's room back to the text only when the bar is no
  // longer visible.
  PlaceFindBar();
  setFocus(Qt::OtherFocusReason);
}

void TLineView::PlaceFindBar() {
  const int height = findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
  // Takes the bar's height off the viewport so that it covers no text.
  setViewportMargins(0, 0, 0, height);
  if (height > 0) {
    const QRect inner = contentsRect();
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    // bottom() is the last row inside the rectangle, hence the + 1. With 400 pixels from 0, a bar
    // of 30 and a scroll bar of 15, it sits at 355, just above the scroll bar.
    findBar_->setGeometry(inner.left(), inner.bottom() + 1 - height - bar, inner.width(), height);
  }
}

bool TLineView::eventFilter(QObject* watched, QEvent* event) {
  // Esc belongs to the find field while it has the focus, not to the
  // window's shortcuts.
  if (watched == findField_ && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  if (watched == findField_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      CloseFind();
      return true;
    }
    // Shift with Enter or F3 searches backwards. Returning true for these keys keeps them from the
    // field itself.
    const bool back = key->modifiers() & Qt::ShiftModifier;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
      FindNext(findField_->text(), back);
      return true;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

// Selects the next or previous match from the selection on and wraps round at the end of the text.
// Returns false when there is no match or the needle is empty; the selection then stays as it was.
bool TLineView::FindNext(const QString& needleText, bool backward) {
  const std::string needle = ToBytes(needleText);
  // Set only when different, so that typing, which also ends up here, does not lose the cursor's
  // place in the field.
  if (findField_->text() != needleText) findField_->setText(needleText);
  // Repeating a search for the same needle keeps the count already made or under way.
  if (needle != countNeedle_) {
    countNeedle_ = needle;
    StartCount();
  }
  if (needle.empty()) {
    currentMatch_ = std::string::npos;
    emit findStatusChanged();
    return false;
  }
  const std::string_view text(bytes_);
  const std::size_t selBegin = std::min(anchor_, cursor_);
  const bool onMatch = SelectedBytes() == needle;
  std::size_t found;
  if (!backward) {
    // Steps on only when the selection is a match already. While a needle is being typed the
    // search starts at the old match again, so going from "ab" to "abc" stays in place if it still
    // fits there.
    const std::size_t from = onMatch ? selBegin + 1 : selBegin;
    const char* at = Search(text.substr(std::min(from, text.size())), needle);
    if (at == nullptr) at = Search(text, needle);  // wrap to the top
    found = at == nullptr ? std::string::npos : static_cast<std::size_t>(at - text.data());
  } else {
    found = SearchBackward(text, needle, selBegin);
    if (found == std::string::npos) found = SearchBackward(text, needle, text.size());  // wrap to the end
  }
  currentMatch_ = found;
  if (found != std::string::npos) {
    Select(found, found + needle.size());
    // The match's end is brought into sight first and its start last, so that the start wins when
    // the match is wider than the view.
    EnsureVisible(found + needle.size());
    EnsureVisible(found);
  }
  emit findStatusChanged();
  return found != std::string::npos;
}

// Starts the count over from the top. An empty needle counts as done at once, with the timer
// stopped.
void TLineView::StartCount() {
  matchOffsets_.clear();
  matchCount_ = 0;
  countedTo_ = 0;
  countDone_ = countNeedle_.empty();
  if (countDone_) countTimer_->stop(); else countTimer_->start();
}

void TLineView::CountSlice() {
  const std::string_view text(bytes_);
  const std::size_t n = countNeedle_.size();
  // Reads n - 1 bytes beyond the slice, so that a match starting on its last byte is still seen
  // whole.
  const std::size_t sliceEnd = std::min(text.size(), countedTo_ + kCountSlice + n - 1);
  std::size_t from = countedTo_;
  while (from + n <= sliceEnd) {
    const char* at = Search(text.substr(from, sliceEnd - from), countNeedle_);
    if (at == nullptr) break;
    const auto offset = static_cast<std::size_t>(at - text.data());
    if (matchOffsets_.size() < kKeptMatches) matchOffsets_.push_back(offset);
    ++matchCount_;
    from = offset + 1;  // overlapping matches count, as find steps one byte on
  }
  // The next slice begins at the first start not yet tried. With 3 bytes and a first slice ending
  // at 2097154, that is 2097152, so a match across the edge is counted once.
  countedTo_ = std::max(from, sliceEnd >= n - 1 ? sliceEnd - (n - 1) : 0);
  if (sliceEnd >= text.size()) {
    countedTo_ = text.size();
    countDone_ = true;
    countTimer_->stop();
    emit findStatusChanged();
  }
}

QString TLineView::FindStatus() const {
  if (countNeedle_.empty()) return {};
  if (!countDone_) return tr("Counting...");
  if (matchCount_ == 0) return tr("No matches");
  // The offsets were gathered front to back and so are in order, as lower_bound needs. With 4, 9
  // and 20 kept and the current match at 9, the words are "2 of 3".
  const auto it = std::lower_bound(matchOffsets_.begin(), matchOffsets_.end(), currentMatch_);
  // Falls back to the plain total when there is no current match or its offset is not among those
  // kept, as beyond kKeptMatches.
  if (currentMatch_ == std::string::npos || it == matchOffsets_.end() || *it != currentMatch_)
    return matchCount_ == 1 ? tr("1 match") : tr("%1 matches").arg(static_cast<qulonglong>(matchCount_));
  return tr("%1 of %2").arg(static_cast<qulonglong>(it - matchOffsets_.begin() + 1)).arg(static_cast<qulonglong>(matchCount_));
}

}  // namespace halvorn
