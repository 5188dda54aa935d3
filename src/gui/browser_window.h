// The item browser: a window over one container with its directory as a
// sortable, filterable table, a preview of the selected item (hexadecimal,
// and as text when it is text), and Extract selected, Replace item, Copy
// id, Show SHA-256, Reload and Stop in its menus, each with a shortcut; selected rows
// can be dragged to a file manager. The logic lives in
// app::BrowserController and reaches the window through BrowserPort.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/browser_controller.h"
#include "app/browser_port.h"
#include "gui/dialogs.h"

class QAction;
class QFileSystemWatcher;
class QTimer;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTabWidget;
class QTableView;

namespace omf::gui {

class BrowserFilterModel;
class ElidingLabel;
class BrowserTableModel;
class HexView;
class QtTaskRunner;

class BrowserWindow final : public QMainWindow, public app::BrowserPort {
  Q_OBJECT

 public:
  // Opens `container` at once (the check runs off the window's thread).
  // With `status_manifest` (a log file), the table has a Status column:
  // what replaying it would do with each entry (app/manifest_status.h).
  BrowserWindow(const QString& container, std::shared_ptr<Dialogs> dialogs, QWidget* parent = nullptr,
                const QString& status_manifest = QString());
  ~BrowserWindow() override;

  app::BrowserController& Controller() { return *controller_; }
  QAction* ActionFor(app::BrowserAction action) const { return actions_.at(action); }

  // BrowserPort
  void SetTitle(const std::string& title) override;
  void SetStatus(const std::string& text) override;
  void SetProgress(int percent) override;
  void ShowRows(const std::vector<app::BrowserRow>& rows) override;
  void ShowFailure(const std::string& message) override;
  void PreviewChanged() override;
  void SetActionEnabled(app::BrowserAction action, bool enabled) override;
  void CopyText(const std::string& text) override;
  void DragFiles(const std::vector<std::string>& paths) override;
  bool SelectFolder(const std::string& initial, std::string& chosen) override;
  bool SelectItemFile(std::string& path) override;
  bool AskYesNo(const std::string& text) override;
  void RewordQuestion(const std::string& text) override;
  bool AskWithCheck(const std::string& text, const std::string& check, bool& checked) override;
  void InfoBox(const std::string& text) override;
  void ErrorBox(const std::string& text) override;
  void CloseWindow(const std::string& summary) override;

  // The files of the last drag begun (for tests).
  const QStringList& LastDrag() const { return last_drag_; }

  // Asks to close as the program quits: true when the browser may go now;
  // false when it stays (a no) or closes once its task has stopped.
  bool CloseForQuit();

 signals:
  // The browser closes after a task it was asked to stop; `summary` says
  // how the task ended (what it wrote).
  void closedAfterTask(const QString& summary);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  QAction* AddAction(QMenu* menu, const QString& text, const QKeySequence& key, const QString& tip);
  void SelectionChanged();
  // The status line's context menu: Copy (the selected text), Copy SHA-256
  // (when one is shown), Copy the status line.
  QMenu* BuildStatusMenu();
  void ShowStatusMenu(const QPoint& pos);
  // Selects those of these entries that are shown, after the table was
  // filled anew or filtered; `pick_first`: with none, the first row.
  void Reselect(const std::vector<std::uint32_t>& entries, std::optional<std::uint32_t> current, bool pick_first);
  std::optional<std::uint32_t> CurrentEntry() const;
  bool quitting_ = false;  // the close under way is the program's
  bool placed_ = false;    // centred over the main window
  QStringList last_drag_;
  bool want_text_ = false;       // the user chose the Text tab
  bool switching_tabs_ = false;  // the window changes the tab, not the user

  std::shared_ptr<Dialogs> dialogs_;
  BrowserTableModel* model_ = nullptr;
  BrowserFilterModel* proxy_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* failure_ = nullptr;
  QLabel* preview_title_ = nullptr;
  QTabWidget* preview_tabs_ = nullptr;
  HexView* hex_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  ElidingLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;  // the container
  QTimer* change_timer_ = nullptr;
  std::map<app::BrowserAction, QAction*> actions_;
  std::optional<std::uint32_t> shown_entry_;
  // The selection with the rows the filter hides: they take no part in
  // the actions, and are selected again when they are shown again.
  std::set<std::uint32_t> kept_selection_;
  std::string shown_text_;
  bool filling_ = false;  // the table is being filled: selection signals wait

  // The runner goes before the controller (its tasks refer to it).
  std::unique_ptr<app::BrowserController> controller_;
  std::unique_ptr<QtTaskRunner> runner_;
};

}  // namespace omf::gui
