#pragma once
// The body box's Formatted Body view. Formatting runs on a thread of its own
// (the window keeps painting), reports its progress and can be cancelled;
// the box shows the body as it came until the formatted text is ready, and
// gets it back when the view is turned off. The formatting thread reads the
// box's bytes: whoever changes the box's content calls Reset() first.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "app/lineview/line_view.h"
#include "format/format_control.h"

class QAction;
class QTimer;

namespace halvorn {

class TDepthGutter;
struct TFormattedBody;

class TFormattedView : public QObject {
  Q_OBJECT
 public:
  // toggle is the view's checkable action: a cancel turns it off.
  TFormattedView(TLineView* box, QAction* toggle);
  ~TFormattedView() override;  // stops a running formatting and waits for it

  // Formats the box's body (by the Content-Type given) when on, else shows it
  // as it came. Nothing happens for an empty body or one that is neither XML
  // nor JSON.
  void Show(bool on, const QByteArray& contentType);
  // Stops a running formatting; the box keeps the body as it came.
  void Cancel();
  bool Running() const { return worker_.joinable(); }
  // Stops any formatting and forgets the formatted state; returns the body as
  // it came when the box shows it formatted (the box keeps its text).
  std::optional<TLineViewText> Reset();
  // The body as it came, whichever way the box shows it.
  std::string_view RawBody() const;
  TDepthGutter* Gutter() const { return gutter_; }

 signals:
  void Message(const QString& text);  // progress, outcome and reasons, for the status bar
  void RunningChanged(bool running);

 private:
  struct TResult;
  void Finish(std::shared_ptr<TResult> result);
  void Join();

  TLineView* box_;
  QPointer<QAction> toggle_;
  TDepthGutter* gutter_;
  QTimer* progressTimer_;
  std::optional<TLineViewText> raw_;  // the body as it came, while the box shows it formatted
  std::shared_ptr<TFormatControl> control_;
  bool progressShown_ = false;  // the status bar shows the progress: the outcome replaces it
  std::thread worker_;
};

}  // namespace halvorn
