/*
 * Gives a window a Shift+F10 shortcut that opens the focused control's context menu. It builds a
 * keyboard context-menu event and sends it straight to the control, so the control's own handler
 * opens its menu. For an item view, the event goes to the view's viewport at its current item.
 */
#include "gui/context_menu_key.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QShortcut>

namespace omf::gui {

void OpenContextMenuOfFocus(QWidget* window) {
  QWidget* focus = window->focusWidget();
  if (focus == nullptr || !focus->isVisible()) return;
  // A view's menu belongs to its viewport, at its current item.
  QWidget* target = focus;
  QPoint pos = focus->rect().center();
  if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
    target = view->viewport();
    const QRect item = view->visualRect(view->currentIndex());
    // A current item that is scrolled out of view lies outside the viewport, so the event falls
    // back to the viewport's centre.
    pos = item.isValid() && target->rect().intersects(item) ? item.center() : target->rect().center();
  }
  QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos));
  QApplication::sendEvent(target, &event);
}

void AddContextMenuKey(QWidget* window) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [window] { OpenContextMenuOfFocus(window); });
}

}  // namespace omf::gui
