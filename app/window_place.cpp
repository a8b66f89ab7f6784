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

QRect PlaceBeside(const QRect& main, const QSize& size, const QSize& minimum, const QRect& screen) {
  const QSize least = minimum.boundedTo(size).boundedTo(screen.size());
  // The room each side leaves, in the order the sides are preferred.
  const QSize rooms[] = {
      {screen.right() - main.right() - kGap, screen.height()},   // right
      {main.left() - kGap - screen.left(), screen.height()},     // left
      {screen.width(), screen.bottom() - main.bottom() - kGap},  // below
      {screen.width(), main.top() - kGap - screen.top()},        // above
  };
  QRect best;
  long long bestCovered = std::numeric_limits<long long>::max();
  for (int side = 0; side < 4; ++side) {
    const QSize fitted = size.boundedTo(rooms[side]).expandedTo(least);
    const QPoint against[] = {
        {main.right() + 1 + kGap, main.top()},
        {main.left() - kGap - fitted.width(), main.top()},
        {main.left(), main.bottom() + 1 + kGap},
        {main.left(), main.top() - kGap - fitted.height()},
    };
    // Along the side, the window may slide to stay on the screen.
    const QPoint at = Clamped(against[side], fitted, screen);
    const long long covered = Covered(main, at, fitted);
    if (covered == 0 && fitted == size) return QRect(at, fitted);
    const auto area = [](const QSize& s) { return static_cast<long long>(s.width()) * s.height(); };
    if (covered < bestCovered || (covered == bestCovered && area(fitted) > area(best.size()))) {
      bestCovered = covered;
      best = QRect(at, fitted);
    }
  }
  return best;
}

QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen) {
  return PlaceBeside(main, size, size, screen).topLeft();
}

}  // namespace halvorn
