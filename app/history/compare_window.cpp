#include "app/history/compare_window.h"

#include <QDateTime>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/lineview/memo_text.h"

namespace halvorn {

namespace {

// Past this many body lines the table stops: a page of millions of rows
// would hold the window for seconds, and the counts above still tell.
constexpr std::size_t kMostBodyRows = 3000;

QString Escaped(std::string_view bytes) { return BytesToQString(bytes).toHtmlEscaped(); }

QString Cell(const QString& text, const char* colour, bool dim = false) {
  QString style = QStringLiteral("background:%1;").arg(QLatin1String(colour));
  if (dim) style += QStringLiteral("color:#888;");
  return QStringLiteral("<td style=\"%1\"><pre style=\"margin:0\">%2</pre></td>").arg(style, text);
}

constexpr const char* kPlain = "transparent";
constexpr const char* kRemoved = "#fcdcdc";
constexpr const char* kAdded = "#d8f5d8";
constexpr const char* kChanged = "#fff3c4";

QString Row(TDiffKind kind, const QString& left, const QString& right, bool dim = false) {
  switch (kind) {
    case TDiffKind::Same:
      return QStringLiteral("<tr>%1%2</tr>").arg(Cell(left, kPlain, true), Cell(right, kPlain, true));
    case TDiffKind::Removed:
      return QStringLiteral("<tr>%1%2</tr>").arg(Cell(left, kRemoved, dim), Cell({}, kPlain));
    case TDiffKind::Added:
      return QStringLiteral("<tr>%1%2</tr>").arg(Cell({}, kPlain), Cell(right, kAdded, dim));
    case TDiffKind::Changed:
      return QStringLiteral("<tr>%1%2</tr>").arg(Cell(left, kChanged, dim), Cell(right, kChanged, dim));
  }
  return {};
}

QString Heading(const QString& text) {
  return QStringLiteral("<tr><th colspan=\"2\" align=\"left\" style=\"padding-top:8px\">%1</th></tr>").arg(text);
}

QString Title(const THistoryEntry& e) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(e.Exchange.Started.time_since_epoch()).count());
  return QStringLiteral("#%1 %2 %3 %4")
      .arg(e.Id)
      .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), BytesToQString(e.Exchange.Method),
           BytesToQString(e.Exchange.Url));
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

QString CompareHtml(const TAnswerDiff& diff, const QString& leftTitle, const QString& rightTitle) {
  QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">");
  html += QStringLiteral("<tr><th align=\"left\" width=\"50%\">%1</th><th align=\"left\" width=\"50%\">%2</th></tr>")
              .arg(leftTitle.toHtmlEscaped(), rightTitle.toHtmlEscaped());
  html += Heading(QStringLiteral("Status"));
  html += Row(diff.StatusChanged ? TDiffKind::Changed : TDiffKind::Same, Escaped(diff.LeftStatus),
              Escaped(diff.RightStatus));
  html += Heading(QStringLiteral("Header lines"));
  for (const THeaderDiff& h : diff.Headers) html += Row(h.Kind, Escaped(h.Left), Escaped(h.Right), h.Volatile);
  html += Heading(QStringLiteral("Body"));
  html += QStringLiteral("<tr><td colspan=\"2\"><i>%1</i></td></tr>").arg(Escaped(diff.BodyWords));
  if (diff.Body == TBodyComparison::Multistatus) {
    std::size_t rows = 0;
    for (const TPropertyDiff& p : diff.Properties) {
      if (++rows > kMostBodyRows) {
        html += QStringLiteral("<tr><td colspan=\"2\"><i>%1 more differences not shown.</i></td></tr>")
                    .arg(diff.Properties.size() - kMostBodyRows);
        break;
      }
      const QString where =
          Escaped(p.Href) + (p.Property.empty() ? QString() : QStringLiteral(" ") + Escaped(p.Property));
      html += Row(p.Kind, p.Left.empty() ? QString() : where + QStringLiteral(": ") + Escaped(p.Left),
                  p.Right.empty() ? QString() : where + QStringLiteral(": ") + Escaped(p.Right));
    }
  } else if (diff.Body == TBodyComparison::Lines && !diff.BodiesSame) {
    std::size_t rows = 0;
    for (const TLineDiff& line : diff.BodyLines) {
      if (++rows > kMostBodyRows) {
        html += QStringLiteral("<tr><td colspan=\"2\"><i>%1 more lines not shown.</i></td></tr>")
                    .arg(diff.BodyLines.size() - kMostBodyRows);
        break;
      }
      html += Row(line.Kind, line.Kind == TDiffKind::Added ? QString() : Escaped(line.Text),
                  line.Kind == TDiffKind::Removed ? QString() : Escaped(line.Text));
    }
  }
  html += QStringLiteral("</table>");
  return html;
}

QString CompareSummary(const TAnswerDiff& diff) {
  QString text = diff.StatusChanged ? QStringLiteral("The status changed. ") : QStringLiteral("The same status. ");
  int headers = 0;
  for (const THeaderDiff& h : diff.Headers) headers += h.Kind != TDiffKind::Same && !h.Volatile;
  text += headers == 0 ? QStringLiteral("No header line changed but volatile ones (dimmed). ")
                       : QStringLiteral("%1 header lines differ. ").arg(headers);
  text += BytesToQString(diff.BodyWords);
  if (!diff.Changed()) text += QStringLiteral(" No change.");
  return text;
}

// What a worker hands back: the diff and its page, both made off the GUI thread.
struct TCompareWindow::TResult {
  TAnswerDiff Diff;
  QString Summary, Html;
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
  view_ = new QTextBrowser(this);
  view_->setObjectName(QStringLiteral("CompareView"));
  view_->setOpenLinks(false);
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
  const QString leftTitle = Title(left), rightTitle = Title(right);
  summary_->setText(QStringLiteral("Comparing %1 with %2...").arg(leftTitle, rightTitle));
  view_->clear();
  workers_.emplace_back(generation, std::jthread([this, generation, l = SideOf(left), r = SideOf(right), leftTitle,
                                                  rightTitle](std::stop_token stop) {
                          auto result = std::make_shared<TResult>();
                          result->Diff = DiffAnswers(l.Answer, r.Answer, stop);
                          if (!result->Diff.Stopped) {
                            result->Summary = CompareSummary(result->Diff);
                            result->Html = CompareHtml(result->Diff, leftTitle, rightTitle);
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
  view_->setHtml(result.Html);
  emit Shown();
}

}  // namespace halvorn
