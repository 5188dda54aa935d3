#include "gui/focus_frame.h"

#include <QWidget>

namespace omf::gui {

void ShowFocusFrame(QWidget* widget) {
  // The same width in both states: the contents do not move with the focus.
  const QString name = "#" + widget->objectName();
  widget->setStyleSheet(name + " { border: 2px solid palette(mid); }" + name +
                        ":focus { border: 2px solid palette(highlight); }");
}

}  // namespace omf::gui
