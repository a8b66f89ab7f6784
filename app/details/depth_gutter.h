#pragma once
// A narrow column beside the body box that shows the true nesting depth of
// each line the formatter began, where the indentation (capped) no longer
// tells it. It reads the box's scroll position and draws only what is in
// sight; the text itself is left alone.
#include <QWidget>
#include <memory>

#include "app/details/line_depths.h"

namespace halvorn {

class TLineView;

class TDepthGutter : public QWidget {
  Q_OBJECT
 public:
  // Placed to the left of the box, in the box's own layout.
  explicit TDepthGutter(TLineView* box);
  // Shown when some line is deeper than the indentation shows.
  void SetDepths(std::shared_ptr<const TLineDepths> depths, std::uint32_t shownUpTo);
  void Clear() { SetDepths(nullptr, 0); }
  // The depth label drawn for line i, empty when none (for tests).
  QString LabelOf(std::size_t line) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLineView* box_;
  std::shared_ptr<const TLineDepths> depths_;
  std::uint32_t shownUpTo_ = 0;
};

}  // namespace halvorn
