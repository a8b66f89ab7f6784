#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TAboutBox;
}

namespace halvorn {

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner);
  ~TAboutBox() override;

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TAboutBox> ui;
};

}  // namespace halvorn
