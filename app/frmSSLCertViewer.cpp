/*
 * Shows what a TLS server presented in a modal dialog, or a box with the reason when the check
 * fails. RunCertCheck finds the target and opens the check, then ShowCertCheck passes the
 * session's content to Fill. Fill copies the chain into the dialog before it builds the chain
 * list. Picking a row there writes the memo from that copy, and the save button works from the
 * copy in chainDer_. The session ends after the viewer has closed.
 */
#include "app/frmSSLCertViewer.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>

#include "app/details/chain_save.h"
#include "app/fittext.h"
#include "app/lineview/memo_text.h"
#include "certcheck/cert_check.h"
#include "certcheck/cert_session.h"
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
  ui->memoChainCert->setFont(mono);
  connect(ui->listChain, &QListWidget::currentRowChanged, this, &TSSLCertViewer::ShowChainCertificate);
  // Left of Close: the chain as the server sent it, for a client's trust
  // store or a bug report.
  auto* save = new QPushButton(tr("Save Chain as &PEM..."), ui->Panel1);
  save->setObjectName(QStringLiteral("btnSaveChain"));
  save->setMinimumHeight(25);
  save->setMaximumHeight(25);
  ui->Panel1Layout->insertWidget(ui->Panel1Layout->indexOf(ui->btnClose), save);
  // The insert above moved Close one place on, so its index is asked for again: the 6 pixels land
  // between the two buttons.
  ui->Panel1Layout->insertSpacing(ui->Panel1Layout->indexOf(ui->btnClose), 6);
  // chainDer_ is read at the click, so the button saves the chain of the latest Fill. The words
  // that come back stay readable as the button's tip.
  connect(save, &QPushButton::clicked, this, [this] {
    const QString said = SaveChainAsPem(this, chainDer_);
    if (!said.isEmpty()) save_->setToolTip(said);
  });
  save_ = save;
}

TSSLCertViewer::~TSSLCertViewer() = default;

void TSSLCertViewer::ShowChainCertificate(int row) {
  // The list reports row -1 when it loses its current row, as clear() in Fill can make it do: the
  // memo is emptied then.
  if (row < 0 || static_cast<std::size_t>(row) >= chain_.size()) {
    ui->memoChainCert->clear();
    return;
  }
  const TCertSummary& cert = chain_[static_cast<std::size_t>(row)];
  TLineList lines = {"Subject: " + cert.Subject, "Issuer: " + cert.Issuer};
  const TLineList facts = cert.Lines();
  lines.insert(lines.end(), facts.begin(), facts.end());
  lines.emplace_back();
  const TLineList text = TextToLines(cert.Text);
  lines.insert(lines.end(), text.begin(), text.end());
  ui->memoChainCert->setPlainText(LinesToMemoText(lines).Text);
}

void TSSLCertViewer::Fill(const TCertViewerContent& content) {
  ui->lblPeerName->setText(BytesToQString(content.PeerName));
  ui->lblPeerSubject->setPlainText(LinesToMemoText(content.SubjectLines).Text);
  ui->lblPeerIssuer->setPlainText(LinesToMemoText(content.IssuerLines).Text);
  ui->lblCipher->setPlainText(LinesToMemoText(content.CipherLines).Text);
  ui->SSLCertMemo->setPlainText(LinesToMemoText(TextToLines(content.CertificateText)).Text);
  // Both copies are set before the list is touched: clear() and setCurrentRow() below can call
  // ShowChainCertificate, which reads chain_.
  chain_ = content.Chain;
  chainDer_ = content.ChainDer;
  save_->setEnabled(!chainDer_.empty());
  ui->lblCertFacts->setPlainText(chain_.empty() ? QString() : LinesToMemoText(chain_.front().Lines()).Text);
  ui->listChain->clear();
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    const TCertSummary& cert = chain_[i];
    const std::string name = cert.IssuedTo().empty() ? cert.Subject : cert.IssuedTo();
    // The name and the issuer go in by one arg() call, so a "%3" inside a certificate's name stays
    // plain text.
    ui->listChain->addItem(
        QStringLiteral("%1. %2 (issued by %3)").arg(i + 1).arg(BytesToQString(name), BytesToQString(cert.Issuer)));
  }
  if (!chain_.empty()) ui->listChain->setCurrentRow(0);
  FitCipherDetails();
}

void TSSLCertViewer::FitCipherDetails() {
  // Every line of the cipher box in sight, the fingerprints and the
  // verification result included, as far as the screen allows.
  layout()->activate();
  // The viewport is measured after the layout has been activated, since its size may be out of
  // date just after the texts are set.
  QPlainTextEdit* box = ui->lblCipher;
  const QFontMetrics metrics(box->font());
  const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int frame = 2 * box->frameWidth() + 2 * static_cast<int>(box->document()->documentMargin()) + 4;
  const QSize needed(widest + frame, static_cast<int>(lines.size()) * metrics.lineSpacing() + frame);
  const QSize shown = box->viewport()->size();
  // Only a shortfall is added: with 500 x 200 needed and 420 x 260 in sight, the window grows by
  // 80 across and 0 down.
  QSize size =
      this->size() + QSize(std::max(0, needed.width() - shown.width()), std::max(0, needed.height() - shown.height()));
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
  resize(size);
}

// An outcome without a failure must hold a session, which is used here unchecked. On return the
// session is gone, and Failure is set if its content could not be read.
void ShowCertCheck(QWidget* owner, TCertCheckOutcome& outcome) {
  if (!outcome.Failure.Failed()) {
    try {
      TSSLCertViewer viewer(owner);
      viewer.Fill(outcome.Session->Content());
      viewer.exec();
    } catch (const std::exception& error) {
      // What the server presented could not be read.
      outcome.Failure = {TFailureKind::BadResponse, error.what()};
    }
  }
  // Done before the failure box, so that the connection does not stay open while the user reads
  // it.
  outcome.Session.reset();  // closes the TLS connection
  if (!outcome.Failure.Failed()) return;
  QString text = QStringLiteral("SSL connection failed.");
  if (!outcome.Failure.Text.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(outcome.Failure.Text);
  ShowCertCheckError(owner, text);
}

void RunCertCheck(QWidget* owner, const std::string& url) {
  const std::optional<TCertCheckTarget> target = CertCheckTargetFor(owner, ReadUrl(url));
  if (!target) return;
  TCertCheckOutcome outcome = OpenCertCheck(*target, nullptr, nullptr);
  ShowCertCheck(owner, outcome);
}

}  // namespace halvorn
