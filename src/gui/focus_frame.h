// A frame in the highlight colour around a scrolling view while it has the
// keyboard focus (the results pane, the browser's table, the hex view),
// where the style draws none that can be told from the plain frame.
#pragma once

class QWidget;

namespace omf::gui {

// `widget` must have its object name set.
void ShowFocusFrame(QWidget* widget);

}  // namespace omf::gui
