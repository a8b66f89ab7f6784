#include "app/history/compare_window.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/lineview/memo_text.h"

namespace halvorn {

namespace {

// "#3 10:13:35 PROPFIND /dav/alice/" above a column; with the date and the
// whole URL as its tip.
struct TTitle {
  QString Short, Whole;
};

TTitle Title(const THistoryEntry& e) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(e.Exchange.Started.time_since_epoch()).count());
  const QString url = BytesToQString(e.Exchange.Url);
  const QUrl read(url);
  const QString path = read.isValid() && !read.path().isEmpty() ? read.path(QUrl::FullyEncoded) : url;
  const QString method = BytesToQString(e.Exchange.Method);
  return {
      QStringLiteral("#%1 %2 %3 %4").arg(e.Id).arg(at.toString(QStringLiteral("HH:mm:ss")), method, path),
      QStringLiteral("#%1 %2 %3 %4").arg(e.Id).arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), method, url)};
}

// One side as the worker reads it: a body the history holds in memory is
// shared, a small one kept in the file is copied, so that neither goes while
// it is read even if the entry is deleted meanwhile.
struct TSide {
  TAnswerSide Answer;
  std::shared_ptr<const std::string> Body;
};

TSide SideOf(const THistoryEntry& e) {
  TSide side;
  side.Answer.Head = e.Exchange.ResponseHead;
  side.Answer.BodySize = e.BodySize;
  side.Answer.BodySha256 = e.BodySha256;
  side.Answer.BodyKept = e.BodyKept || e.HeldBody != nullptr;
  if (e.HeldBody)
    side.Body = e.HeldBody;
  else if (e.BodyKept)
    side.Body = std::make_shared<const std::string>(e.Body);
  if (side.Body) side.Answer.Body = *side.Body;
  return side;
}

}  // namespace

QString CompareSummary(const TAnswerDiff& diff) {
  QString text = diff.StatusChanged ? QStringLiteral("The status changed. ") : QStringLiteral("The same status. ");
  int headers = 0;
  for (const THeaderDiff& h : diff.Headers) headers += h.Kind != TDiffKind::Same && !h.Volatile;
  text += headers == 0   ? QStringLiteral("No header line changed but volatile ones (dimmed). ")
          : headers == 1 ? QStringLiteral("1 header line differs. ")
                         : QStringLiteral("%1 header lines differ. ").arg(headers);
  text += BytesToQString(diff.BodyWords);
  if (!diff.Changed()) text += QStringLiteral(" No change.");
  return text;
}

// What a worker hands back: the diff and its page, both made off the GUI thread.
struct TCompareWindow::TResult {
  TAnswerDiff Diff;
  QString Summary;
  std::vector<TCompareRow> Rows;
};

TCompareWindow::TCompareWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CompareWindow"));
  setWindowTitle(QStringLiteral("Compare Answers"));
  resize(900, 600);
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("CompareSummary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);
  model_ = new TCompareRowsModel(this);
  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("CompareView"));
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);  // so that only the rows in sight are measured
  view_->setItemsExpandable(false);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setItemDelegate(new TCompareRowsDelegate(view_));
  view_->header()->setSectionResizeMode(QHeaderView::Stretch);
  view_->header()->setStretchLastSection(true);
  layout->addWidget(view_, 1);
}

TCompareWindow::~TCompareWindow() {
  for (auto& [generation, worker] : workers_) worker.request_stop();
  workers_.clear();  // joined: none posts to this window once it is gone
}

void TCompareWindow::Show(const THistoryEntry& left, const THistoryEntry& right) {
  const unsigned generation = ++generation_;
  for (auto& [g, worker] : workers_) worker.request_stop();
  comparing_ = true;
  const TTitle leftTitle = Title(left), rightTitle = Title(right);
  summary_->setText(QStringLiteral("Comparing %1 with %2...").arg(leftTitle.Whole, rightTitle.Whole));
  model_->Reset({}, {leftTitle.Short, rightTitle.Short}, {leftTitle.Whole, rightTitle.Whole});
  workers_.emplace_back(generation, std::jthread([=, this, l = SideOf(left), r = SideOf(right)](std::stop_token stop) {
                          auto result = std::make_shared<TResult>();
                          result->Diff = DiffAnswers(l.Answer, r.Answer, stop);
                          if (!result->Diff.Stopped) {
                            result->Summary = CompareSummary(result->Diff);
                            result->Rows = CompareRows(result->Diff);
                          }
                          QMetaObject::invokeMethod(
                              this, [this, generation, result] { Take(generation, *result); }, Qt::QueuedConnection);
                        }));
}

void TCompareWindow::Take(unsigned generation, TResult& result) {
  // The thread has posted its last: joining it waits for its return alone.
  for (auto it = workers_.begin(); it != workers_.end(); ++it)
    if (it->first == generation) {
      workers_.erase(it);
      break;
    }
  if (generation != generation_ || result.Diff.Stopped) return;  // a newer one is under way
  comparing_ = false;
  diff_ = std::move(result.Diff);
  summaryText_ = std::move(result.Summary);
  summary_->setText(summaryText_);
  model_->Reset(std::move(result.Rows));
  // Headings and words read across both columns.
  for (std::size_t i = 0; i < model_->Rows().size(); ++i)
    if (model_->Rows()[i].Style != TCompareRow::TStyle::Diff)
      view_->setFirstColumnSpanned(static_cast<int>(i), {}, true);
  emit Shown();
}

}  // namespace halvorn
