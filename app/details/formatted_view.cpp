/*
 * Switches the box between the body as it came and its formatted text. Show starts a worker thread
 * that formats the box's bytes and queues the result back to the view's thread, where Finish swaps
 * the texts and keeps the original in raw_. control_ is set while a run is wanted and also
 * identifies it, so a result from an abandoned run is ignored. The box's bytes must stay unchanged
 * until the worker has been joined.
 */
#include "app/details/formatted_view.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QAction>
#include <QTimer>

#include "app/details/body_format.h"
#include "app/details/depth_gutter.h"

namespace halvorn {

struct TFormattedView::TResult {
  TFormattedBody Body;
  TLineViewText Prepared;  // the formatted text with its line index
};

TFormattedView::TFormattedView(TLineView* box, QAction* toggle)
    : QObject(box), box_(box), toggle_(toggle), gutter_(new TDepthGutter(box)), progressTimer_(new QTimer(this)) {
  progressTimer_->setInterval(100);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (!control_) return;
    progressShown_ = true;
    // Permille to whole percent, rounded down: 437 shows as 43 %.
    emit Message(tr("Formatting the body... %1 %").arg(control_->Permille.load(std::memory_order_relaxed) / 10));
  });
}

TFormattedView::~TFormattedView() {
  // Raising the flag first keeps the wait short. The join is required, since the worker reads the
  // box's bytes and destroying a joinable std::thread ends the program.
  if (control_) control_->Cancel = true;
  Join();
}

void TFormattedView::Join() {
  if (worker_.joinable()) worker_.join();
}

std::string_view TFormattedView::RawBody() const {
  return raw_ ? std::string_view(raw_->Bytes) : std::string_view(box_->Bytes());
}

std::optional<TLineViewText> TFormattedView::Reset() {
  // Read before Join, after which Running() is false and the signal below would be lost.
  const bool wasRunning = Running();
  if (control_) control_->Cancel = true;
  Join();
  control_.reset();
  progressTimer_->stop();
  box_->SetSyntax(TSyntax::kNone);
  if (wasRunning) emit RunningChanged(false);
  return std::exchange(raw_, std::nullopt);
}

void TFormattedView::Cancel() {
  if (!Running() || !control_) return;
  // Does not wait: the worker stops at its next report, and its queued result brings Finish to
  // tidy up.
  control_->Cancel = true;
}

void TFormattedView::Show(bool on, const QByteArray& contentType) {
  if (!on) {
    if (control_) {  // a formatting under way is dropped
      control_->Cancel = true;
      Join();
      control_.reset();
      progressTimer_->stop();
      emit RunningChanged(false);
    }
    if (raw_) {
      box_->SetText(std::move(*raw_));
      raw_.reset();
    }
    box_->SetSyntax(TSyntax::kNone);
    return;
  }
  if (raw_ || control_) return;  // shown formatted already, or on its way
  const std::string_view body = box_->Bytes();
  // Wraps the box's bytes without copying them.
  const QByteArray bytes = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
  if (body.empty() || BodyKind(bytes, contentType) == TFormattedBody::kPlain) return;  // nothing to lay out

  control_ = std::make_shared<TFormatControl>();
  // The worker holds its own share, so the flag outlives a reset of control_.
  auto control = control_;
  QPointer<TFormattedView> self(this);
  worker_ = std::thread([self, control, bytes, type = contentType] {
    // The window's thread goes first when both want the processor.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
    auto result = std::make_shared<TResult>();
    result->Body = FormatBody(bytes, type, control.get());
    if (result->Body.Formatted)
      result->Prepared = TLineViewText::Prepare(std::move(result->Body.Text), std::move(result->Body.Depths));
    result->Body.Text.clear();
    result->Body.Text.shrink_to_fit();  // a raw copy is not needed: the box has the body
    // Dropped by Qt when the view is gone; the destructor joins this thread first.
    QMetaObject::invokeMethod(
        self.data(),
        [self, control, result] {
          // A result may already be queued when Reset or Show(false) runs; control_ is then empty
          // or belongs to a newer run, and the result is dropped.
          if (self && self->control_ == control) self->Finish(result);
        },
        Qt::QueuedConnection);
  });
  progressShown_ = false;
  progressTimer_->start();
  emit RunningChanged(true);
}

void TFormattedView::Finish(std::shared_ptr<TResult> result) {
  Join();
  // A cancel that came after the work was done still counts.
  if (control_->Cancel) result->Body.Cancelled = true;
  control_.reset();
  progressTimer_->stop();
  emit RunningChanged(false);
  const TFormattedBody& body = result->Body;
  if (body.Cancelled) {
    if (toggle_) {
      // Keeps the toggle from signalling this change as if the user had switched it.
      const QSignalBlocker quiet(toggle_.data());
      toggle_->setChecked(false);
    }
    emit Message(tr("Formatting was cancelled; the body is shown as it came."));
    return;
  }
  if (!body.Formatted) {
    emit Message(body.Reason);
    return;
  }
  // The original is taken out before SetText replaces it, so that Show(false) can put it back.
  raw_ = box_->TakeText();
  box_->SetText(std::move(result->Prepared));
  box_->SetSyntax(body.Kind == TFormattedBody::kXml ? TSyntax::kXml : TSyntax::kJson);
  const std::uint32_t deepest = box_->Text().Depths.Max();
  const QString outcome = deepest > TLineDepths::kIndentCap
                              ? tr("Indentation stops at %1 levels; the left column shows deeper ones (to %2).")
                                    .arg(TLineDepths::kIndentCap)
                                    .arg(deepest)
                          : progressShown_ ? tr("Formatted.")
                                           : QString();
  if (!outcome.isEmpty()) emit Message(outcome);
}

}  // namespace halvorn
