/*
 * Fills the about dialog with the program, Qt and OpenSSL versions and fixes its size.
 */
#include "app/frmAboutBox.h"

#include <openssl/crypto.h>

#include "app/fittext.h"
#include "app/pictures.h"
#include "ui_frmAboutBox.h"

namespace halvorn {

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TAboutBox>()) {
  LoadPictures();
  ui->setupUi(this);
  QFont font = ui->Label1->font();
  font.setPixelSize(21);
  font.setBold(true);
  ui->Label1->setFont(font);
  // qVersion() and OpenSSL_version() name the libraries loaded at run time, not the headers the
  // program was built with.
  ui->lblVersions->setText(QStringLiteral("Version %1 · Qt %2 · %3")
                               .arg(QStringLiteral(HALVORN_VERSION), QString::fromLatin1(qVersion()),
                                    QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION))));
  // Runs after the font and text are set, since the labels are measured with both.
  FitTextToContent(this);
  setFixedSize(size());
  connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
  ui->Button1->setFocus(Qt::OtherFocusReason);  // Enter accepts
}

TAboutBox::~TAboutBox() = default;

}  // namespace halvorn
