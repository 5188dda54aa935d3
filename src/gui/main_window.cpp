/*
 * Builds the fixed-size main window (tool bar, input list, results pane and Process panel) and
 * provides the window operations that the command and run helpers, both built on *this and state_,
 * work through: list edits, results text, labels, bars, button states, boxes and file choices.
 * state_ also decides what a drop, a double-click and the list's context menu do. The Add dialog's
 * folder and filter are loaded at construction and saved after each Add. Item browsers are direct
 * children, and closing asks run_ first, then each visible browser; one that waits for its task
 * sets quit_after_browsers_, so the close is tried again once it is destroyed.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_states.h"
#include "app/manifest_status.h"
#include "gui/browser_window.h"
#include "gui/context_menu_key.h"
#include "gui/eliding_label.h"
#include "gui/focus_frame.h"
#include "gui/input_list_widget.h"
#include "gui/window_placement.h"
#include "platform/error.h"
#include "platform/paths.h"

// The icons live in a static library: their resource must be registered
// explicitly, at global scope.
static void RegisterIcons() { Q_INIT_RESOURCE(icons); }

namespace omf::gui {
namespace {

// Sizes at 96 dpi.
constexpr int kClientWidth = 688;
constexpr int kClientHeight = 464;
constexpr int kToolBarHeight = 26;
constexpr int kToolButtonWidth = 23;
constexpr int kListHeight = 189;
constexpr int kBarHeight = 13;

// The engine's text is UTF-8, and the paths it takes have the native
// separators (Qt's dialogs give "/" on Windows too).
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// The reverse of Q: native separators first, then UTF-8, so on Windows a path Qt gives as "C:/a/b"
// reaches the engine as "C:\a\b".
std::string S(const QString& s) { return QDir::toNativeSeparators(s).toStdString(); }

// The icons are SVG where Qt has its SVG module, PNG where it has not
// (the static Windows build).
QString IconPath(const QString& name) { return QString(":/icons/%1." OMF_ICON_SUFFIX).arg(name); }

// Two files per icon: name for the normal state and name-disabled for the look Qt uses while the
// button is disabled, both registered at 16 by 16.
QIcon ToolIcon(const char* name) {
  QIcon icon;
  icon.addFile(IconPath(name), QSize(16, 16), QIcon::Normal);
  icon.addFile(IconPath(QString(name) + "-disabled"), QSize(16, 16), QIcon::Disabled);
  return icon;
}

}  // namespace

// The order matters: LayOut and the tab chain read tool_bar_, list_, results_, process_panel_ and
// every entry of buttons_, so all Build steps come first, and the initial button states are
// applied last, once every button exists.
MainWindow::MainWindow(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)), commands_(*this, state_), run_(*this, state_, executor_) {
  // This runs before the window icon and the tool icons are looked up, because the resource paths
  // resolve only once it is registered.
  RegisterIcons();
  setObjectName("MainForm");
  setWindowTitle(kWindowTitle);
  setWindowIcon(QIcon(IconPath("omf-tool")));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  setFixedSize(kClientWidth, kClientHeight);
  BuildInputList();
  BuildToolBar();
  BuildResultsPane();
  BuildProcessPanel();
  LayOut();
  AddContextMenuKey(this);
  LoadAddDialogSettings();
  app::ApplyInitialButtonStates(*this);
}

MainWindow::~MainWindow() {
  // The browsers end their tasks first; they share the dialogs.
  for (auto* browser : findChildren<BrowserWindow*>(Qt::FindDirectChildrenOnly)) delete browser;
}

// Makes a flat icon button, records it in buttons_ under id, where SetEnabled, IsEnabled and the
// shortcuts find it, and names its key in the tooltip; for example "Add inputs (Ctrl+O)" on Linux.
QAbstractButton* MainWindow::AddToolButton(QToolBar* bar, app::Button id, const char* name, const char* icon,
                                           const QString& command, const QKeySequence& key) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setIcon(ToolIcon(icon));
  b->setIconSize(QSize(16, 16));
  b->setAutoRaise(true);  // flat
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The button is 26 - 4 = 22 pixels high, which fits inside the 26-pixel bar with its border.
  b->setFixedSize(kToolButtonWidth, kToolBarHeight - 4);
  b->setFocusPolicy(Qt::StrongFocus);
  // Delete is the list's key (the results pane deletes text with it).
  const QString where = id == app::Button::kRemLog ? ", in the list" : "";
  b->setToolTip(command + " (" + key.toString(QKeySequence::NativeText) + where + ")");
  b->setAccessibleName(command);
  bar->addWidget(b);
  buttons_[id] = b;
  // Delete belongs to the list (the results pane deletes text with it).
  if (id != app::Button::kRemLog) AddShortcut(key, id);
  return b;
}

// The shortcut works anywhere in the window and clicks the button only while it is enabled, so a
// key follows the same state as its button. buttons_.at throws if no button was stored under that
// id by the time the key fires.
void MainWindow::AddShortcut(const QKeySequence& key, app::Button button) {
  auto* shortcut = new QShortcut(key, this);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, this, [this, button] {
    QAbstractButton* b = buttons_.at(button);
    if (b->isEnabled()) b->click();
  });
}

// accepts_drops reads state_.running at each drop, so files dropped during a run are refused. Both
// the accepted and the refused signal go to Drop, which passes the files to commands_.Drop.
void MainWindow::BuildInputList() {
  list_ = new InputListWidget(this);
  list_->setObjectName("LogList");
  list_->setAccessibleName("Input list");
  list_->setFixedHeight(kListHeight);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->accepts_drops = [this] { return !state_.running; };
  connect(list_, &InputListWidget::filesDropped, this, &MainWindow::Drop);
  connect(list_, &InputListWidget::dropRefused, this, &MainWindow::Drop);  // says why
  // Delete in the list removes only while the Remove button is enabled, the same rule its shortcut
  // follows.
  connect(list_, &InputListWidget::deletePressed, this, [this] {
    if (IsEnabled(app::Button::kRemLog)) commands_.Remove();
  });
  connect(list_, &InputListWidget::browseRequested, this, &MainWindow::BrowseRow);
  connect(list_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowListMenu);
}

void MainWindow::BuildToolBar() {
  tool_bar_ = new QToolBar(this);
  QToolBar* bar = tool_bar_;
  bar->setObjectName("ToolBar1");
  bar->setFixedHeight(kToolBarHeight);
  bar->setMovable(false);
  // Flat buttons, with a focus frame that can be seen.
  bar->setStyleSheet(
      "QToolBar { border: 1px solid palette(mid); spacing: 0px; padding: 0px; }"
      "QToolButton { border: 1px solid transparent; border-radius: 2px; }"
      "QToolButton:hover { border-color: palette(mid); background: palette(button); }"
      "QToolButton:pressed { background: palette(mid); }"
      "QToolButton:focus { border: 2px solid palette(highlight); }");
  // After Add, the folder and filter in state_ are written to the settings, so the next start
  // opens the Add dialog there.
  connect(AddToolButton(bar, app::Button::kAddLog, "BAddLog", "add", "Add inputs", QKeySequence(Qt::CTRL | Qt::Key_O)),
          &QAbstractButton::clicked, this, [this] {
            commands_.Add();
            SaveAddDialogSettings();
          });
  connect(
      AddToolButton(bar, app::Button::kSaveList, "BSaveList", "save", "Save list", QKeySequence(Qt::CTRL | Qt::Key_S)),
      &QAbstractButton::clicked, this, [this] { commands_.SaveList(); });
  connect(AddToolButton(bar, app::Button::kRemLog, "BRemLog", "remove", "Remove the selected inputs",
                        QKeySequence(Qt::Key_Delete)),
          &QAbstractButton::clicked, this, [this] { commands_.Remove(); });
  connect(AddToolButton(bar, app::Button::kClearAll, "BClearAll", "clear", "Clear all inputs",
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)),
          &QAbstractButton::clicked, this, [this] { commands_.ClearAll(); });
  connect(AddToolButton(bar, app::Button::kProcess, "BProcess", "process", "Process",
                        QKeySequence(Qt::CTRL | Qt::Key_Return)),
          &QAbstractButton::clicked, this, [this] { run_.Process(); });
  connect(AddToolButton(bar, app::Button::kExit, "BExit", "exit", "Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)),
          &QAbstractButton::clicked, this, [this] { close(); });
}

void MainWindow::BuildResultsPane() {
  results_ = new QTextEdit(this);
  results_->setObjectName("Results");
  results_->setAccessibleName("Results");
  results_->setAcceptRichText(true);
  // With this, Tab leaves the pane instead of typing a tab character, which keeps the chain set in
  // LayOut usable from the keyboard.
  results_->setTabChangesFocus(true);
  results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // ShowFocusFrame selects by object name, so the name must be set before this call.
  ShowFocusFrame(results_);
}

// The button is stored in buttons_ like a tool button but gets no key here; callers add one with
// AddShortcut.
QPushButton* MainWindow::AddPanelButton(QWidget* panel, app::Button id, const char* name, const QString& text,
                                        const QString& tip) {
  auto* b = new QPushButton(text, panel);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAccessibleName(text);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setAutoDefault(false);
  buttons_[id] = b;
  return b;
}

void MainWindow::BuildProcessPanel() {
  // The labels and buttons on a row inside the frame, the two bars under
  // them.
  process_panel_ = new QGroupBox(" Process ", this);
  QGroupBox* group = process_panel_;
  group->setObjectName("GroupBox1");
  // SetCurrentMessage casts current_message_ to ElidingLabel, so this widget must keep that type.
  current_message_ = new ElidingLabel(group);
  current_message_->setObjectName("CurrentMessage");
  current_message_->setAccessibleName("Current step");
  extracted_ = new QLabel("Extracted: 0", group);
  extracted_->setObjectName("Extracted");
  extracted_->setAccessibleName("Item files extracted");
  const QKeySequence save_key(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  QPushButton* save_log =
      AddPanelButton(group, app::Button::kSaveLog, "SaveLog", "Save results",
                     "Save the results as rich text (" + save_key.toString(QKeySequence::NativeText) + ")");
  connect(save_log, &QAbstractButton::clicked, this, [this] { run_.SaveResults(); });
  AddShortcut(save_key, app::Button::kSaveLog);
  QPushButton* stop = AddPanelButton(group, app::Button::kStop, "Stop", "Stop", "Stop the run (Esc)");
  connect(stop, &QAbstractButton::clicked, this, [this] { run_.Stop(); });
  AddShortcut(QKeySequence(Qt::Key_Escape), app::Button::kStop);
  progress_ = new QProgressBar(group);
  progress_->setObjectName("Progress");
  progress_->setAccessibleName("Progress within the current input");
  total_ = new QProgressBar(group);
  total_->setObjectName("Total");
  total_->setAccessibleName("Progress over the inputs");
  for (auto* bar_widget : {progress_, total_}) {
    // Both bars run from 0 to 100, so SetProgress and SetTotal take positions in that range.
    bar_widget->setRange(0, 100);
    bar_widget->setValue(0);
    bar_widget->setTextVisible(false);
    bar_widget->setFixedHeight(kBarHeight);
  }
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(10, 4, 6, 6);
  grid->setVerticalSpacing(3);
  grid->addWidget(current_message_, 0, 0);
  grid->addWidget(extracted_, 0, 1);
  grid->addWidget(save_log, 0, 2);
  grid->addWidget(stop, 0, 3);
  grid->addWidget(progress_, 1, 0, 1, 4);
  grid->addWidget(total_, 2, 0, 1, 4);
  // Column 0 takes the spare width, so the eliding message gets whatever the count and the two
  // buttons leave, and column 1 keeps at least 150 pixels for the count.
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(1, 150);
}

void MainWindow::LayOut() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tool_bar_);
  layout->addWidget(list_);
  // In the fixed 464-pixel height, the results pane is the only widget with a stretch, so it takes
  // whatever the tool bar, the 189-pixel list and the panel leave.
  layout->addWidget(results_, 1);
  layout->addWidget(process_panel_);

  // Tab goes through the tool buttons, the list, the results pane and the
  // two buttons of the Process panel.
  QWidget* previous = nullptr;
  // The ten widgets are chained pairwise, each after the one before it, in the order they appear
  // on screen.
  for (QWidget* w : std::initializer_list<QWidget*>{
           buttons_[app::Button::kAddLog], buttons_[app::Button::kSaveList], buttons_[app::Button::kRemLog],
           buttons_[app::Button::kClearAll], buttons_[app::Button::kProcess], buttons_[app::Button::kExit], list_,
           results_, buttons_[app::Button::kSaveLog], buttons_[app::Button::kStop]}) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
}

// An INI file on every system (not the registry), which tests can move.
static QSettings AddDialogSettings() {
  // The organisation and the application are both "omf-tool", which fixes where the INI file is
  // placed in the user's settings folder.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "omf-tool", "omf-tool");
}

// A missing folder key reads as an empty path. A stored filter position is used only if
// InputKindFor maps it to a kind; otherwise state_.filter_position keeps its earlier value, and a
// missing key falls back to kFilterContainers.
void MainWindow::LoadAddDialogSettings() {
  const QSettings settings = AddDialogSettings();
  state_.add_folder = S(settings.value("add/folder").toString());
  const int position = settings.value("add/filter", app::kFilterContainers).toInt();
  if (app::InputKindFor(position) != app::InputKind::kNone) state_.filter_position = position;
}

void MainWindow::SaveAddDialogSettings() const {
  QSettings settings = AddDialogSettings();
  settings.setValue("add/folder", Q(state_.add_folder));
  settings.setValue("add/filter", state_.filter_position);
}

// The window is centred only on the first show; centred_ keeps later shows where the user has put
// it. The centred frame goes through KeepInside against the screen's available area before the
// window moves.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(KeepInside(frame, s->availableGeometry()).topLeft());
  }
}

// Argument problems are reported first, then the named files take the same path as a drop, and
// each container given for browsing gets its own browser.
void MainWindow::Start(const app::StartupArguments& arguments) {
  for (const auto& problem : arguments.problems) ResultsAppendLine(problem);
  if (!arguments.files.empty()) commands_.Drop(arguments.files);
  for (const auto& container : arguments.browse) OpenBrowser(Q(container));
}

// The browser is a child of this window, so the destructor and closeEvent find it among the direct
// children, and it shares dialogs_ with the window.
BrowserWindow* MainWindow::OpenBrowser(const QString& container, const QString& status_manifest) {
  auto* browser = new BrowserWindow(container, dialogs_, this, status_manifest);
  // A browser closed during its task says here how the task ended; a quit
  // that waited for it goes on.
  connect(browser, &BrowserWindow::closedAfterTask, this, [this, container](const QString& summary) {
    // The summary names only the container's file name, not its folder.
    ResultsAppendLine("Item browser on " + FileNamePart(S(container)) + ": " + summary.toStdString());
  });
  connect(browser, &QObject::destroyed, this, [this] {
    // The close is queued, so it runs again after the browser's destruction has finished rather
    // than inside its destroyed signal; it runs only if closeEvent set quit_after_browsers_.
    if (quit_after_browsers_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  browser->show();
  browser->raise();
  browser->activateWindow();
  return browser;
}

void MainWindow::Drop(const QStringList& paths) {
  std::vector<std::string> files;
  for (const auto& p : paths) files.push_back(S(p));
  commands_.Drop(files);
}

// An out-of-range row is ignored. A list of log files shows their status, a list of containers
// opens a browser, and any other input kind does nothing.
void MainWindow::BrowseRow(int row) {
  if (row < 0 || row >= ListCount()) return;
  if (state_.input_kind == app::InputKind::kManifests) {
    ShowStatus(row);
  } else if (state_.input_kind == app::InputKind::kContainers) {
    OpenBrowser(list_->item(row)->text());
  }
}

// Returns the browsers opened, one per container named in the log file, each given the log file's
// path. The result is empty when the list is not of log files, when the row is out of range, when
// reading fails (an error box is shown) or when no container is named (an info box is shown).
std::vector<BrowserWindow*> MainWindow::ShowStatus(int row) {
  std::vector<BrowserWindow*> browsers;
  if (state_.input_kind != app::InputKind::kManifests || row < 0 || row >= ListCount()) return browsers;
  const QString manifest = list_->item(row)->text();
  // A log file's relative paths are taken from its own folder, where its
  // extraction wrote it.
  const std::string path = S(manifest);
  std::vector<std::string> containers;
  try {
    containers = app::ManifestContainers(path, FolderPart(path));
  } catch (const Error& e) {
    ErrorBox(e.what());
    return browsers;
  }
  if (containers.empty()) {
    InfoBox(FileNamePart(path) + " names no container", kWindowTitle);
    return browsers;
  }
  for (const auto& container : containers) browsers.push_back(OpenBrowser(Q(container), manifest));
  return browsers;
}

void MainWindow::ShowListMenu(const QPoint& pos) {
  QListWidgetItem* item = list_->itemAt(pos);
  // When the menu is opened from the keyboard, there may be no row under pos, so the current item
  // is used instead; if there is none either, every action that needs an item is disabled.
  if (item == nullptr) item = list_->currentItem();
  QMenu menu(this);
  QAction* browse = menu.addAction("&Browse\u2026");
  browse->setEnabled(item != nullptr && state_.input_kind == app::InputKind::kContainers);
  QAction* status = menu.addAction("Show &status\u2026");
  status->setToolTip("What replaying the log file would do with each entry of its containers");
  status->setEnabled(item != nullptr && state_.input_kind == app::InputKind::kManifests);
  QAction* undo = menu.addAction("&Undo last replay\u2026");
  // Undo also needs no run going on, no undo already in progress and CanUndoReplay to accept the
  // path.
  undo->setEnabled(item != nullptr && state_.input_kind == app::InputKind::kContainers && !state_.running &&
                   !undo_.Busy() && app::CanUndoReplay(S(item->text())));
  QAction* remove = menu.addAction("&Remove");
  remove->setEnabled(IsEnabled(app::Button::kRemLog) && !list_->selectedItems().isEmpty());
  // exec blocks until the menu closes, and a disabled action cannot be chosen, so the branches
  // that use item run only when it is non-null.
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(pos));
  if (chosen == browse) {
    OpenBrowser(item->text());
  } else if (chosen == status) {
    ShowStatus(list_->row(item));
  } else if (chosen == undo) {
    UndoLastReplay(S(item->text()));
  } else if (chosen == remove) {
    commands_.Remove();
  }
}

void MainWindow::UndoLastReplay(const std::string& path) {
  // Busy is checked again here because the menu is only one caller; a running undo or a No answer
  // does nothing.
  if (undo_.Busy() || !AskYesNo(app::UndoQuestion(path), "Undo last replay")) return;
  // Each report from the undo goes to the results pane, and a report that did not finish is also
  // shown in an error box.
  undo_.Start(path, [this](bool done, const std::string& text) {
    ResultsAppendLine(text);
    if (!done) ErrorBox(text);
  });
}

// ---- The input list ----

int MainWindow::ListCount() const { return list_->count(); }
// Row text is converted back to native separators and UTF-8, the form the engine takes.
std::string MainWindow::ListItem(int index) const { return S(list_->item(index)->text()); }
void MainWindow::ListAppend(const std::string& item) {
  // A long path is cut in its middle (the list's elide mode); the whole
  // path is the row's tooltip.
  auto* row = new QListWidgetItem(Q(item), list_);
  row->setToolTip(Q(item));
}
void MainWindow::ListDelete(int index) { delete list_->takeItem(index); }
void MainWindow::ListClear() { list_->clear(); }
bool MainWindow::ListSelected(int index) const { return list_->item(index)->isSelected(); }
// An index of -1 clears the current item. NoUpdate moves only the current marker and leaves the
// selection as it is.
void MainWindow::ListSetCurrent(int index) {
  if (index < 0) {
    list_->setCurrentIndex(QModelIndex());
  } else {
    list_->setCurrentRow(index, QItemSelectionModel::NoUpdate);  // focus frame only
  }
}

// ---- The results pane ----

void MainWindow::ResultsClear() { results_->clear(); }
// An empty document still has one block, hence the isEmpty check: nothing appended gives 0, and
// two appended lines give 2.
int MainWindow::ResultsLineCount() const {
  return results_->document()->isEmpty() ? 0 : results_->document()->blockCount();
}
std::string MainWindow::ResultsText() const { return results_->toPlainText().toStdString(); }
// The first line goes into the document's existing empty block, and each later line starts a new
// block, so the text never begins with a blank line.
void MainWindow::ResultsAppendLine(const std::string& line) {
  QTextCursor cursor(results_->document());
  cursor.movePosition(QTextCursor::End);
  if (!results_->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(Q(line));
}
void MainWindow::ResultsFocus() { results_->setFocus(); }

// ---- Labels, bars, buttons ----

void MainWindow::SetCurrentMessage(const std::string& text) {
  // The cast holds because BuildProcessPanel creates current_message_ as an ElidingLabel; the
  // label keeps the whole text for its tooltip.
  static_cast<ElidingLabel*>(current_message_)->SetFullText(Q(text));
}
void MainWindow::SetExtracted(const std::string& text) { extracted_->setText(Q(text)); }
void MainWindow::SetProgress(int position) { progress_->setValue(position); }
void MainWindow::SetTotal(int position) { total_->setValue(position); }
// at() throws for a button that was never stored in buttons_.
void MainWindow::SetEnabled(app::Button button, bool enabled) { buttons_.at(button)->setEnabled(enabled); }
bool MainWindow::IsEnabled(app::Button button) const { return buttons_.at(button)->isEnabled(); }

// ---- Boxes and dialogs ----

void MainWindow::InfoBox(const std::string& text, const std::string& caption) {
  dialogs_->Info(this, Q(text), Q(caption));
}
void MainWindow::ErrorBox(const std::string& text) { dialogs_->Error(this, Q(text)); }
bool MainWindow::AskYesNo(const std::string& text, const std::string& caption) {
  return dialogs_->YesNo(this, Q(text), Q(caption));
}
void MainWindow::RewordQuestion(const std::string& text) { dialogs_->RewordOpenQuestion(Q(text)); }
bool MainWindow::SelectFolder(const std::string& initial, std::string& chosen) {
  return SelectFolderPath(*dialogs_, this, initial, chosen);
}
// files is cleared and refilled only when the dialog is accepted, so a cancel leaves it untouched.
// filter_position is passed through to the dialog by reference.
bool MainWindow::SelectInputs(const std::string& folder, int& filter_position, std::vector<std::string>& files) {
  QStringList chosen;
  if (!dialogs_->OpenInputs(this, Q(folder), filter_position, chosen)) return false;
  files.clear();
  for (const auto& f : chosen) files.push_back(S(f));
  return true;
}
bool MainWindow::SelectListTarget(std::string& path) {
  QString chosen;
  if (!dialogs_->SaveList(this, chosen)) return false;
  path = S(chosen);
  return true;
}
bool MainWindow::SelectResultsTarget(std::string& path) {
  QString chosen;
  if (!dialogs_->SaveResults(this, chosen)) return false;
  path = S(chosen);
  return true;
}
void MainWindow::Quit() { close(); }

// Each close attempt starts with quit_after_browsers_ false. A refusal from run_ keeps the window
// open.
void MainWindow::closeEvent(QCloseEvent* event) {
  quit_after_browsers_ = false;
  if (!run_.CloseRequested()) {
    event->ignore();
    return;
  }
  // An item browser that writes asks too, and a yes waits for its task.
  for (auto* browser : findChildren<BrowserWindow*>(Qt::FindDirectChildrenOnly)) {
    // Hidden browsers are skipped. The loop stops at the first browser that does not close; any
    // later ones are asked when the close is tried again.
    if (!browser->isVisible() || browser->CloseForQuit()) continue;
    // Whether that browser is closing after its task decides whether its destruction retries the
    // close.
    quit_after_browsers_ = browser->Controller().ClosingAfterTask();
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace omf::gui
