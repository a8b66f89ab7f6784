#include "app/frmSSLCertViewer.h"

#include <QFont>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>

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
  FitCipherDetails();
}

void TSSLCertViewer::FitCipherDetails() {
  // Every line of the cipher box in sight, the fingerprints and the
  // verification result included, as far as the screen allows.
  layout()->activate();
  QPlainTextEdit* box = ui->lblCipher;
  const QFontMetrics metrics(box->font());
  const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int frame = 2 * box->frameWidth() + 2 * static_cast<int>(box->document()->documentMargin()) + 4;
  const QSize needed(widest + frame, static_cast<int>(lines.size()) * metrics.lineSpacing() + frame);
  const QSize shown = box->viewport()->size();
  QSize size = this->size() + QSize(std::max(0, needed.width() - shown.width()), std::max(0, needed.height() - shown.height()));
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
  resize(size);
}

}  // namespace halvorn
