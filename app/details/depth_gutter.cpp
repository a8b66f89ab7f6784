/*
 * Puts a column of depth numbers beside a line view and keeps it level with the view's text. The
 * constructor moves the box into a new row with the gutter; after that the box's signals drive
 * everything. Scrolling repaints, while changed rows also decide anew whether the gutter shows and
 * how wide it is.
 */
#include "app/details/depth_gutter.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollBar>

#include "app/lineview/line_view.h"

namespace halvorn {

TDepthGutter::TDepthGutter(TLineView* box) : QWidget(box->parentWidget()), box_(box) {
  setObjectName(QStringLiteral("depthGutter"));
  setToolTip(tr("Nesting depth, where it is deeper than the indentation shows"));
  // The new row goes in at the box's index before the box is taken out, so it lands in the same
  // place. Without a box layout around the box, nothing is moved.
  if (auto* layout = qobject_cast<QBoxLayout*>(box->parentWidget() ? box->parentWidget()->layout() : nullptr)) {
    const int at = layout->indexOf(box);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    layout->insertLayout(at, row, 1);
    layout->removeWidget(box);
    row->addWidget(this);
    row->addWidget(box, 1);
  }
  connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
  connect(box, &TLineView::rowsChanged, this, &TDepthGutter::Refresh);
  hide();
}

void TDepthGutter::Refresh() {
  setVisible(box_->Text().Depths.Max() > box_->DepthsShown());
  updateGeometry();
  update();
}

QString TDepthGutter::LabelOf(std::size_t line) const {
  const std::optional<std::uint32_t> depth = box_->Text().Depths.At(line);
  // With DepthsShown() at 40, a line at depth 39 gets no label and one at 41 gets "41".
  if (!depth || *depth < box_->DepthsShown()) return {};
  return QString::number(*depth);
}

QSize TDepthGutter::sizeHint() const {
  const QString widest = QString::number(box_->Text().Depths.Max());
  // The 8 pixels leave 4 on each side of the widest number; paintEvent ends the text 4 short of
  // the edge.
  return {box_->fontMetrics().horizontalAdvance(widest) + 8, 0};
}

void TDepthGutter::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().alternateBase());
  if (box_->Text().Depths.Empty()) return;
  painter.setFont(box_->font());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QWidget* viewport = box_->viewport();
  // The viewport may start lower than the gutter, so both are mapped to the window and the
  // difference is added to each y.
  const int top = viewport->mapTo(window(), QPoint(0, 0)).y() - mapTo(window(), QPoint(0, 0)).y();
  const int lineHeight = std::max(1, box_->fontMetrics().lineSpacing());
  // Lines, not rows: a wrapped line's depth stands beside its first row.
  const std::size_t first = box_->LineOf(box_->OffsetAt(QPoint(0, 0)));
  // An upper bound, with 2 more for lines cut at the top and bottom: a height of 100 with lines of
  // 16 gives 6 + 2 = 8. Wrapped lines reach the break below sooner.
  const std::size_t inSight = static_cast<std::size_t>(viewport->height() / lineHeight + 2);
  painter.setClipRect(QRect(0, top, width(), viewport->height()));
  for (std::size_t line = first; line < box_->LineCount() && line < first + inSight; ++line) {
    const int y = box_->CharRect(box_->LineStart(line)).top();
    if (y >= viewport->height()) break;
    const QString label = LabelOf(line);
    if (!label.isEmpty())
      painter.drawText(QRect(0, top + y, width() - 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

}  // namespace halvorn
