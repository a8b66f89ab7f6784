#include "app/frmSSLCertViewer.h"

#include <QFont>

#include "app/fittext.h"
#include "app/memotext.h"
#include "certcheck/cert_check.h"
#include "ui_frmSSLCertViewer.h"

namespace halvorn {

TSSLCertViewer::TSSLCertViewer(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TSSLCertViewer>()) {
  ui->setupUi(this);
  // The details memo keeps its own font whatever the window's is.
  QFont mono(QStringLiteral("Monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(13);
  ui->SSLCertMemo->setFont(mono);
  FitTextToContent(this);
  connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TSSLCertViewer::~TSSLCertViewer() = default;

void TSSLCertViewer::Fill(const TCertViewerContent& content) {
  ui->lblPeerName->setText(BytesToQString(content.PeerName));
  ui->lblPeerSubject->setPlainText(LinesToMemoText(content.SubjectLines).Text);
  ui->lblPeerIssuer->setPlainText(LinesToMemoText(content.IssuerLines).Text);
  ui->lblCipher->setPlainText(LinesToMemoText(content.CipherLines).Text);
  ui->SSLCertMemo->setPlainText(LinesToMemoText(TextToLines(content.CertificateText)).Text);
}

}  // namespace halvorn
