#pragma once
// Preferences: the time-out, the window's body limit, the CA file, the requests folder and the
// proxy. They apply to the window (the command line takes its options and
// the environment).
#include <QDialog>
#include <memory>

#include "app/memory/window_settings.h"

namespace Ui {
class TPreferences;
}

namespace halvorn {

class TPreferences : public QDialog {
  Q_OBJECT
 public:
  explicit TPreferences(QWidget* owner);
  ~TPreferences() override;

  void Fill(const TWindowPreferences& preferences);
  TWindowPreferences Values() const;

  const std::unique_ptr<Ui::TPreferences> ui;

 private:
  void FollowProxyMode();
};

}  // namespace halvorn
