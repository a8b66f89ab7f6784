#pragma once
// The certificate viewer: what a TLS server presented, on two tabs.
#include <QDialog>
#include <memory>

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
};

}  // namespace halvorn
