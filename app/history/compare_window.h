#pragma once
// Compare: two answers from the history side by side, the older on the
// left: the status, each header line added, removed or changed (Date and
// the like dimmed), and the bodies as a line diff, or for two 207s per href
// and property (format/answer_diff.h).
#include <QDialog>
#include <QString>

#include "format/answer_diff.h"
#include "format/history_store.h"

class QLabel;
class QTextBrowser;

namespace halvorn {

// The diff as a two-column HTML table.
QString CompareHtml(const TAnswerDiff& diff, const QString& leftTitle, const QString& rightTitle);

class TCompareWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TCompareWindow(QWidget* parent = nullptr);

  void Show(const THistoryEntry& left, const THistoryEntry& right);
  const TAnswerDiff& Diff() const { return diff_; }
  QString Summary() const;

 private:
  TAnswerDiff diff_;
  QLabel* summary_;
  QTextBrowser* view_;
};

}  // namespace halvorn
