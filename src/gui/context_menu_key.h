// Shift+F10 opens the context menu of the control that has the focus, as
// the Menu key does: at the current row of a list or table, else in the
// middle of the control.
#pragma once

class QWidget;

namespace omf::gui {

// Gives `window` the Shift+F10 shortcut.
void AddContextMenuKey(QWidget* window);

// Sends the focus widget of `window` the context menu event of the Menu key.
void OpenContextMenuOfFocus(QWidget* window);

}  // namespace omf::gui
