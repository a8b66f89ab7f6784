#pragma once
// Another view of the last answer's body in a window of its own: a hex dump,
// or the body with its gzip or deflate coding undone. The body box keeps the
// bytes as they came.
#include <QDialog>
#include <string>

class QLabel;

namespace halvorn {

class TLineView;

class TBodyView : public QDialog {
  Q_OBJECT
 public:
  explicit TBodyView(QWidget* owner);

  // Shows text (the view's own bytes) under a caption and a line that says
  // what the view is and what it leaves out.
  void Show(const QString& caption, const QString& note, std::string text);
  TLineView* Box() const { return box_; }

 private:
  QLabel* note_;
  TLineView* box_;
};

}  // namespace halvorn
