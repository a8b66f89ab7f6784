#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TCustomQuery;
}

namespace halvorn {

class TCustomQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TCustomQuery(QWidget* owner);
  ~TCustomQuery() override;

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TCustomQuery> ui;
};

}  // namespace halvorn

class QComboBox;

namespace halvorn {

// The index of the picked item, or -1 when the text in the box is not the
// picked item's (the user typed something): typed text never counts.
int SelectedItemIndex(const QComboBox& box);

}  // namespace halvorn
