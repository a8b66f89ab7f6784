#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TUserAuth;
}

namespace halvorn {

class TUserAuth : public QDialog {
  Q_OBJECT
 public:
  explicit TUserAuth(QWidget* owner);
  ~TUserAuth() override;

  // Names the origin (scheme, host, port) the credentials are for.
  void SetOrigin(const QString& origin);

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TUserAuth> ui;
};

}  // namespace halvorn
