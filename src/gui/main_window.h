// The main window "Extract\Insert Tool": tool bar, input list, results
// pane and the Process panel. It only shows things and connects its
// controls; the commands and the run live in the app layer and reach the
// window through WindowPort. Every command has a shortcut (shown in its
// tooltip), Shift+F10 opens a context menu as the Menu key does, and a
// container in the list opens an item browser (BrowserWindow) by
// double-click, Return, or "Browse…" in its context menu.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "app/input_list_commands.h"
#include "app/replay_undo.h"
#include "app/run_controller.h"
#include "app/startup_arguments.h"
#include "app/window_port.h"
#include "app/window_state.h"
#include "gui/dialogs.h"
#include "gui/qt_run_executor.h"
#include "gui/qt_task_runner.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QToolBar;

namespace omf::gui {

class BrowserWindow;
class InputListWidget;

class MainWindow : public QWidget, public app::WindowPort {
  Q_OBJECT

 public:
  explicit MainWindow(std::unique_ptr<Dialogs> dialogs = MakeQtDialogs(), QWidget* parent = nullptr);
  ~MainWindow() override;

  app::WindowState& State() { return state_; }
  QAbstractButton* ButtonFor(app::Button button) const { return buttons_.at(button); }

  // The command line: its files as if dropped, a browser per --browse.
  void Start(const app::StartupArguments& arguments);
  // An item browser on `container`, on top of this window; with
  // `status_manifest`, one that shows what replaying it would do.
  BrowserWindow* OpenBrowser(const QString& container, const QString& status_manifest = QString());
  // For the log file of `row`: an item browser with a Status column on
  // each container it names.
  std::vector<BrowserWindow*> ShowStatus(int row);

  // WindowPort
  int ListCount() const override;
  std::string ListItem(int index) const override;
  void ListAppend(const std::string& item) override;
  void ListDelete(int index) override;
  void ListClear() override;
  bool ListSelected(int index) const override;
  void ListSetCurrent(int index) override;
  void ResultsClear() override;
  int ResultsLineCount() const override;
  std::string ResultsText() const override;
  void ResultsAppendLine(const std::string& line) override;
  void ResultsFocus() override;
  void SetCurrentMessage(const std::string& text) override;
  void SetExtracted(const std::string& text) override;
  void SetProgress(int position) override;
  void SetTotal(int position) override;
  void SetEnabled(app::Button button, bool enabled) override;
  bool IsEnabled(app::Button button) const override;
  void InfoBox(const std::string& text, const std::string& caption) override;
  void ErrorBox(const std::string& text) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void RewordQuestion(const std::string& text) override;
  bool SelectFolder(const std::string& initial, std::string& chosen) override;
  bool SelectInputs(const std::string& folder, int& filter_position, std::vector<std::string>& files) override;
  bool SelectListTarget(std::string& path) override;
  bool SelectResultsTarget(std::string& path) override;
  void Quit() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The constructor's parts: each builds its controls and connects them;
  // LayOut puts them in the window and sets the tab order.
  void BuildInputList();
  void BuildToolBar();
  void BuildResultsPane();
  void BuildProcessPanel();
  void LayOut();
  QAbstractButton* AddToolButton(QToolBar* bar, app::Button id, const char* name, const char* icon,
                                 const QString& command, const QKeySequence& key);
  QPushButton* AddPanelButton(QWidget* panel, app::Button id, const char* name, const QString& text,
                              const QString& tip);
  // A shortcut of the window that clicks `button` when it is enabled.
  void AddShortcut(const QKeySequence& key, app::Button button);
  void Drop(const QStringList& paths);
  // The item of `row` in a browser, when the list holds containers.
  void BrowseRow(int row);
  void ShowListMenu(const QPoint& pos);
  // "Undo last replay" of the container at `path`, after a question, off
  // the window's thread; the result goes to the results pane.
  void UndoLastReplay(const std::string& path);
  // The Add dialog's folder and filter, kept from one start to the next.
  void LoadAddDialogSettings();
  void SaveAddDialogSettings() const;

  app::WindowState state_;
  std::shared_ptr<Dialogs> dialogs_;
  QtRunExecutor executor_;
  app::InputListCommands commands_;
  app::RunController run_;
  bool centred_ = false;
  bool quit_after_browsers_ = false;  // a quit waits for a browser's task to stop
  // Undo last replay: its worker thread, then the undo (which goes first).
  QtTaskRunner undo_runner_;
  app::ReplayUndo undo_{undo_runner_};

  std::map<app::Button, QAbstractButton*> buttons_;
  QToolBar* tool_bar_ = nullptr;
  QGroupBox* process_panel_ = nullptr;
  InputListWidget* list_ = nullptr;
  QTextEdit* results_ = nullptr;
  QLabel* current_message_ = nullptr;
  QLabel* extracted_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QProgressBar* total_ = nullptr;
};

}  // namespace omf::gui
