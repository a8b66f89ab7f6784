#pragma once
// Where a second window opens beside the main window: to its right, left,
// below or above, the first side where the screen has room for all of it;
// else where it covers the least of the main window.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace halvorn {

QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen);

}  // namespace halvorn
