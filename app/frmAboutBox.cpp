#include "app/frmAboutBox.h"

#include "app/pictures.h"
#include "app/fittext.h"
#include "ui_frmAboutBox.h"

namespace halvorn {

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TAboutBox>()) {
  LoadPictures();
  ui->setupUi(this);
  QFont font = ui->Label1->font();
  font.setPixelSize(21);
  font.setBold(true);
  ui->Label1->setFont(font);
  FitTextToContent(this);
  setFixedSize(size());
  connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

}  // namespace halvorn
