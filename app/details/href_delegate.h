#pragma once
// Shows the hrefs of a multistatus tree's top rows decoded ("/dav/Jørn 1/"),
// with the form the server sent ("/dav/J%C3%B8rn%201/") in the tool tip: the
// decoded form reads, the encoded one is the truth on the wire.
#include <QStyledItemDelegate>

namespace halvorn {

class THrefDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static QString Decoded(const QString& hrefs);
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace halvorn
