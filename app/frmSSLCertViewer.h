#pragma once
// The certificate viewer: what a TLS server presented, on two tabs.
#include <QDialog>
#include <memory>
#include <vector>

#include <string>

#include "app/checkflow/cert_check_run.h"
#include "certcheck/cert_summary.h"

class QPushButton;

namespace Ui {
class TSSLCertViewer;
}

namespace halvorn {

struct TCertViewerContent;

class TSSLCertViewer : public QDialog {
  Q_OBJECT
 public:
  explicit TSSLCertViewer(QWidget* owner);
  ~TSSLCertViewer() override;

  // Puts the content into the fields and memos, replacing what was there.
  void Fill(const TCertViewerContent& content);

  // Grows the window until the cipher box shows every line.
  void FitCipherDetails();

  // The controls by their names.
  const std::unique_ptr<Ui::TSSLCertViewer> ui;

 private:
  // Shows the chain's certificate at row in the Chain tab.
  void ShowChainCertificate(int row);
  std::vector<TCertSummary> chain_;
  TLineList chainDer_;
  QPushButton* save_ = nullptr;
};

// Shows the viewer (modal; the connection stays open until it closes) or the
// failure box with its reason.
void ShowCertCheck(QWidget* owner, TCertCheckOutcome& outcome);

// The three steps of a check on the calling thread, for a URL read as it is
// written.
void RunCertCheck(QWidget* owner, const std::string& url);

}  // namespace halvorn
