#pragma once
// A narrow column beside the body box that shows the true nesting depth of
// each line the formatter began, where the indentation (capped) no longer
// tells it. It reads the depths of the box's text and its scroll position,
// and draws only what is in sight.
#include <QWidget>

namespace halvorn {

class TLineView;

class TDepthGutter : public QWidget {
  Q_OBJECT
 public:
  // Placed to the left of the box, in the box's own layout.
  explicit TDepthGutter(TLineView* box);
  // Follows the box's text and rows: shown when some line is deeper than
  // the indentation shows.
  void Refresh();
  // The depth label drawn for line i, empty when none (for tests).
  QString LabelOf(std::size_t line) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLineView* box_;
};

}  // namespace halvorn
