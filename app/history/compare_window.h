#pragma once
// Compare: two answers from the history side by side, the older on the
// left: the status, each header line added, removed or changed (Date and
// the like dimmed), and the bodies as a line diff, or for two 207s per href
// and property (format/answer_diff.h). The comparison runs on a thread of
// its own, so the window stays live while two large bodies are read; a
// newer Compare stops the one before it.
#include <QDialog>
#include <QString>
#include <list>
#include <thread>

#include "app/history/compare_rows.h"
#include "format/answer_diff.h"
#include "format/history_store.h"

class QLabel;
class QTreeView;

namespace halvorn {

// The diff in a few sentences, as the window's summary line says it.
QString CompareSummary(const TAnswerDiff& diff);

class TCompareWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TCompareWindow(QWidget* parent = nullptr);
  ~TCompareWindow() override;

  // Starts comparing (the window says so meanwhile); Shown follows.
  void Show(const THistoryEntry& left, const THistoryEntry& right);
  bool Comparing() const { return comparing_; }
  // The last comparison shown; empty while the first is under way.
  const TAnswerDiff& Diff() const { return diff_; }
  const TCompareRowsModel& Rows() const { return *model_; }
  QString Summary() const { return summaryText_; }

 signals:
  void Shown();

 private:
  struct TResult;
  void Take(unsigned generation, TResult& result);

  TAnswerDiff diff_;
  QString summaryText_;
  QLabel* summary_;
  TCompareRowsModel* model_;
  QTreeView* view_;
  bool comparing_ = false;
  unsigned generation_ = 0;
  // Each comparison's thread, the newest last; one is joined once its
  // result is in, the rest (stopped) when the window goes.
  std::list<std::pair<unsigned, std::jthread>> workers_;
};

}  // namespace halvorn
