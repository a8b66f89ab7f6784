/*
 * Sets up a fixed-size credentials dialog whose buttons only set its result, leaving what was
 * entered in the controls for the caller to read.
 */
#include "app/frmUserAuth.h"

#include "app/fittext.h"
#include "app/pictures.h"
#include "ui_frmUserAuth.h"

namespace halvorn {

TUserAuth::TUserAuth(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TUserAuth>()) {
  LoadPictures();
  ui->setupUi(this);
  QFont font = ui->Label1->font();
  font.setPixelSize(15);
  ui->Label1->setFont(font);
  FitTextToContent(this);
  setFixedSize(size());
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TUserAuth::~TUserAuth() = default;

void TUserAuth::SetOrigin(const QString& origin) {
  const QString text = QStringLiteral("for %1").arg(origin);
  // Cut in the middle, a long origin keeps its scheme and port in sight; the tooltip has it whole.
  ui->lblOrigin->setText(ui->lblOrigin->fontMetrics().elidedText(text, Qt::ElideMiddle, ui->lblOrigin->width()));
  ui->lblOrigin->setToolTip(origin);
}

}  // namespace halvorn
