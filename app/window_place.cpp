#include "app/window_place.h"

#include <algorithm>
#include <limits>

namespace halvorn {
namespace {

constexpr int kGap = 8;

// The point moved so that a window of this size lies inside the screen as
// far as it can.
QPoint Clamped(QPoint at, const QSize& size, const QRect& screen) {
  at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
  at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
  return at;
}

long long Covered(const QRect& main, const QPoint& at, const QSize& size) {
  const QRect overlap = main.intersected(QRect(at, size));
  return overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
}

}  // namespace

QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen) {
  const QPoint sides[] = {
      {main.right() + 1 + kGap, main.top()},             // right
      {main.left() - kGap - size.width(), main.top()},   // left
      {main.left(), main.bottom() + 1 + kGap},           // below
      {main.left(), main.top() - kGap - size.height()},  // above
  };
  QPoint best = Clamped(sides[0], size, screen);
  long long least = std::numeric_limits<long long>::max();
  for (const QPoint& side : sides) {
    // Along the side, the window may slide to stay on the screen.
    const QPoint at = Clamped(side, size, screen);
    const bool whole = screen.contains(QRect(side.x(), at.y(), size.width(), size.height())) ||
                       screen.contains(QRect(at.x(), side.y(), size.width(), size.height()));
    const long long covered = Covered(main, at, size);
    if (whole && covered == 0) return at;
    if (covered < least) {
      least = covered;
      best = at;
    }
  }
  // No side has room: the screen's corners may cover less.
  const QPoint corners[] = {screen.topLeft(),
                            {screen.right() + 1 - size.width(), screen.top()},
                            {screen.left(), screen.bottom() + 1 - size.height()},
                            {screen.right() + 1 - size.width(), screen.bottom() + 1 - size.height()}};
  for (const QPoint& corner : corners) {
    const QPoint at = Clamped(corner, size, screen);
    if (const long long covered = Covered(main, at, size); covered < least) {
      least = covered;
      best = at;
    }
  }
  return best;
}

}  // namespace halvorn
