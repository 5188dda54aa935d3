#include "gui/input_list_widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

namespace omf::gui {

QStringList LocalFiles(const QMimeData* mime) {
  QStringList paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

namespace {

// Rows no wider than the list: a long path is then cut in its middle by
// the list's elide mode, and two files of one long folder keep their
// names in sight.
class FittingDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(parent())) {
      size.setWidth(std::min(size.width(), view->viewport()->width()));
    }
    return size;
  }
};

}  // namespace

InputListWidget::InputListWidget(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new FittingDelegate(this));
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(false);
  setUniformItemSizes(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

// Files are taken in during a run too, so that a drop there can be refused
// in words; a drag that only passes over the list says nothing.
void InputListWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
}

void InputListWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void InputListWidget::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFiles(event->mimeData());
  if (paths.isEmpty()) return;
  if (accepts_drops && !accepts_drops()) {
    // Refused: the drag's source is told that nothing was done with it.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    emit dropRefused(paths);
    return;
  }
  event->acceptProposedAction();
  emit filesDropped(paths);
}

void InputListWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit deletePressed();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      currentRow() >= 0) {
    emit browseRequested(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void InputListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) {
    emit browseRequested(index.row());
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

}  // namespace omf::gui
