/*
 * Shows the hrefs of top-level rows percent-decoded while the model keeps them as sent, so the
 * tool tip can take the encoded form straight from the index.
 */
#include "app/details/href_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>

namespace halvorn {

QString THrefDelegate::Decoded(const QString& hrefs) { return QUrl::fromPercentEncoding(hrefs.toUtf8()); }

void THrefDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.parent().isValid()) option->text = Decoded(option->text);  // top rows hold hrefs
}

bool THrefDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
  const QString sent = index.data().toString();
  // A tip appears only where decoding changed something: "/dav/J%C3%B8rn/" gets one, while
  // "/dav/a/" goes to the base class.
  if (event->type() == QEvent::ToolTip && !index.parent().isValid() && Decoded(sent) != sent) {
    QToolTip::showText(event->globalPos(), sent, view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace halvorn
