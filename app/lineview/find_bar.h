#pragma once
// The find bar under a line view: the needle, a case switch and the match
// count. It only asks; the view searches and tells it the count.
#include <QString>
#include <QWidget>

#include "base/byte_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace halvorn {

class TFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit TFindBar(QWidget* parent = nullptr);

  // Shows the bar with the field focused and its text selected.
  void Open();
  TByteNeedle Needle() const;
  QString NeedleText() const;
  void SetNeedleText(const QString& text);
  void SetStatus(const QString& status);

 signals:
  // Find the next match (or the previous one); `fresh` when the needle or
  // the case switch changed, so the search starts from the selection itself.
  void findRequested(bool backward, bool fresh);
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* field_ = nullptr;
  QCheckBox* matchCase_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace halvorn
