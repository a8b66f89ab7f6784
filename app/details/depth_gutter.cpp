#include "app/details/depth_gutter.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollBar>

#include "app/line_view.h"

namespace halvorn {

TDepthGutter::TDepthGutter(TLineView* box) : QWidget(box->parentWidget()), box_(box) {
  setObjectName(QStringLiteral("depthGutter"));
  setToolTip(tr("Nesting depth, where it is deeper than the indentation shows"));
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
  hide();
}

void TDepthGutter::SetDepths(std::shared_ptr<const TLineDepths> depths, std::uint32_t shownUpTo) {
  depths_ = std::move(depths);
  shownUpTo_ = shownUpTo;
  const bool wanted = depths_ && depths_->Max() > shownUpTo_;
  setVisible(wanted);
  updateGeometry();
  update();
}

QString TDepthGutter::LabelOf(std::size_t line) const {
  if (!depths_ || line >= box_->LineCount()) return {};
  const std::optional<std::uint32_t> depth = depths_->At(box_->LineStart(line));
  if (!depth || *depth < shownUpTo_) return {};
  return QString::number(*depth);
}

QSize TDepthGutter::sizeHint() const {
  const QString widest = QString::number(depths_ ? depths_->Max() : 0);
  return {box_->fontMetrics().horizontalAdvance(widest) + 8, 0};
}

void TDepthGutter::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().alternateBase());
  if (!depths_) return;
  painter.setFont(box_->font());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QWidget* viewport = box_->viewport();
  const int top = viewport->mapTo(window(), QPoint(0, 0)).y() - mapTo(window(), QPoint(0, 0)).y();
  const int lineHeight = std::max(1, box_->fontMetrics().lineSpacing());
  const std::size_t first = static_cast<std::size_t>(std::max(0, box_->verticalScrollBar()->value()));
  const std::size_t inSight = static_cast<std::size_t>(viewport->height() / lineHeight + 2);
  painter.setClipRect(QRect(0, top, width(), viewport->height()));
  for (std::size_t line = first; line < box_->LineCount() && line < first + inSight; ++line) {
    const QString label = LabelOf(line);
    if (label.isEmpty()) continue;
    const int y = top + box_->CharRect(box_->LineStart(line)).top();
    painter.drawText(QRect(0, y, width() - 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

}  // namespace halvorn
