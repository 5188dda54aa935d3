// The input list: several items selectable at once, long paths cut in
// their middle (whole in the row's tooltip), files may be dropped
// onto it (or refused in words while a run goes on), the Delete key asks to remove
// the selected items, and double-click, Return or the context menu ask to
// browse an item.
#pragma once

#include <QListWidget>
#include <QStringList>
#include <functional>

namespace omf::gui {

class InputListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit InputListWidget(QWidget* parent = nullptr);

  // Whether drops are taken now; when not, files dropped onto the list go
  // to `dropRefused` instead (a drag that only passes over says nothing).
  std::function<bool()> accepts_drops;

 signals:
  void filesDropped(const QStringList& paths);
  void dropRefused(const QStringList& paths);
  void deletePressed();
  void browseRequested(int row);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The local files a drag carries.
QStringList LocalFiles(const QMimeData* mime);

}  // namespace omf::gui
