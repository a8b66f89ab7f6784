#pragma once
// Where a second window opens beside the main window: to its right, left,
// below or above, the first side where the screen has room for all of it.
// Else it is made smaller, down to its minimum, to the room of a side, and
// lies against that side (flush with the screen's edge when even its
// minimum is wider than the room): beside the main window, covering as
// little of it as it can, never over its top-left corner unless that is
// all the screen leaves.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace halvorn {

// The frame's place and size for a window of `size` that may shrink to `minimum`.
QRect PlaceBeside(const QRect& main, const QSize& size, const QSize& minimum, const QRect& screen);
// A window that keeps its size.
QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen);

}  // namespace halvorn
