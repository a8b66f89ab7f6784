#include "app/frmCustomQuery.h"

#include "app/fittext.h"
#include "ui_frmCustomQuery.h"

namespace halvorn {

TCustomQuery::TCustomQuery(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TCustomQuery>()) {
  ui->setupUi(this);
  FitTextToContent(this);
  setFixedSize(size());
  connect(ui->btnSend, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCustomQuery::~TCustomQuery() = default;

}  // namespace halvorn

namespace halvorn {

int SelectedItemIndex(const QComboBox& box) {
  const int index = box.currentIndex();
  if (index < 0 || box.currentText() != box.itemText(index)) return -1;
  return index;
}

}  // namespace halvorn
