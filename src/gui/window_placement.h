// Where a window goes on the screen: wholly inside the screen's available
// area (a window larger than it is made smaller), and windows opened one
// after another over the same window cascade instead of covering each
// other.
#pragma once

#include <QPoint>
#include <QRect>
#include <vector>

namespace omf::gui {

// `frame` moved, and made smaller where it does not fit, into `available`.
QRect KeepInside(QRect frame, const QRect& available);

// A frame of `frame`'s size centred on `centre` and kept inside
// `available`, stepped down and to the right by `step` while its corner is
// where one of `taken` is (a frame as large as `available` gets smaller by
// the step instead of leaving it).
QRect CascadedFrame(QRect frame, const QPoint& centre, const std::vector<QPoint>& taken, const QRect& available,
                    int step);

}  // namespace omf::gui
