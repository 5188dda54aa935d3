/*
 * Fits frames into an available area and cascades new frames down and right past corners already
 * taken, with every move passed back through KeepInside.
 */
#include "gui/window_placement.h"

#include <algorithm>
#include <cstdlib>

namespace omf::gui {

QRect KeepInside(QRect frame, const QRect& available) {
  if (available.isEmpty()) return frame;
  frame.setWidth(std::min(frame.width(), available.width()));
  frame.setHeight(std::min(frame.height(), available.height()));
  // right() is left + width - 1, hence the + 1: an 800 wide frame inside 0..1919 may start at 1120
  // at most; the width was cut first, so this bound never falls below the lower one.
  frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
  frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
  return frame;
}

QRect CascadedFrame(QRect frame, const QPoint& centre, const std::vector<QPoint>& taken, const QRect& available,
                    int step) {
  frame.moveCenter(centre);
  frame = KeepInside(frame, available);
  const auto is_taken = [&](const QPoint& corner) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const QPoint& t) { return (t - corner).manhattanLength() < step / 2; });
  };
  // At most 64 steps, so the loop ends even if every corner is taken; a corner closer than half a
  // step to a taken one counts as taken.
  for (int i = 0; i < 64 && is_taken(frame.topLeft()); ++i) {
    QRect next = frame.translated(step, step);
    if (!available.contains(next)) {
      if (frame.width() + step > available.width() || frame.height() + step > available.height()) {
        // As large as the screen: the step is taken off its size.
        next.setRight(std::min(next.right(), available.right()));
        next.setBottom(std::min(next.bottom(), available.bottom()));
      } else {
        // Where the screen ends, the cascade starts again at its top left.
        next.moveTopLeft(available.topLeft() + QPoint(step * (i % 8), 0));
      }
    }
    frame = KeepInside(next, available);
  }
  return frame;
}

}  // namespace omf::gui
