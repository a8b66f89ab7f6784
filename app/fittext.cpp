/*
 * Compares the width of labels and check boxes with their size hints and stretches the ones that
 * are too narrow.
 */
#include "app/fittext.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>

namespace halvorn {
namespace {

void Widen(QWidget* widget, int needed, Qt::Alignment alignment) {
  QRect box = widget->geometry();
  const int extra = needed - box.width();
  if (extra <= 0) return;
  if (alignment & Qt::AlignRight) {
    box.setLeft(std::max(0, box.left() - extra));
  } else if (alignment & Qt::AlignHCenter) {
    // Left 100, width 50, needed 70: the left edge moves to 90 and the width becomes 70, so 10
    // pixels go to each side.
    box.setLeft(std::max(0, box.left() - extra / 2));
    box.setWidth(needed);
  } else {
    box.setWidth(needed);
  }
  widget->setGeometry(box);
}

}  // namespace

void FitTextToContent(QWidget* form) {
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->wordWrap()) continue;
    Widen(label, label->sizeHint().width(), label->alignment());
  }
  for (QCheckBox* box : form->findChildren<QCheckBox*>()) {
    Widen(box, box->sizeHint().width(), Qt::AlignLeft);
  }
}

}  // namespace halvorn
