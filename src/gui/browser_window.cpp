/*
 * The item browser's window: a filter box over a table of directory entries, a hexadecimal and
 * text preview below it, and a status line, with menus whose actions go to an
 * app::BrowserController. The controller is made with this window as its port and a QtTaskRunner
 * for its tasks. It calls back through the BrowserPort methods to show rows, failures, progress
 * and previews and to ask questions. Selection is tracked by entry index, never by row, so it
 * outlasts sorting, filtering and reloads. kept_selection_ holds entries selected in rows the
 * filter hides, and filling_ silences SelectionChanged while rows or the filter are replaced.
 */
#include "gui/browser_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "gui/browser_table_model.h"
#include "gui/context_menu_key.h"
#include "gui/eliding_label.h"
#include "gui/focus_frame.h"
#include "gui/hex_view.h"
#include "gui/qt_task_runner.h"
#include "gui/window_placement.h"
#include "platform/paths.h"

namespace omf::gui {
namespace {

// The caption of the browser's questions and information boxes.
constexpr const char* kBrowserCaption = "Item browser";

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Paths reach the controller with the platform's own separators.
std::string S(const QString& s) { return QDir::toNativeSeparators(s).toStdString(); }

// A table whose drags are begun by the browser: the items are written to
// files first.
class DragTableView final : public QTableView {
 public:
  using QTableView::QTableView;
  // Set to the controller's StartDrag, which writes the items and then calls DragFiles; while it
  // is empty no drag starts.
  std::function<void()> on_drag;

 protected:
  // Qt's own drag of the selected cells is replaced entirely; the offered drop actions are not
  // used.
  void startDrag(Qt::DropActions) override {
    if (on_drag) on_drag();
  }
};

}  // namespace

BrowserWindow::BrowserWindow(const QString& container, std::shared_ptr<Dialogs> dialogs, QWidget* parent,
                             const QString& status_manifest)
    : QMainWindow(parent), dialogs_(std::move(dialogs)) {
  // A window of its own even with a parent. With WA_DeleteOnClose, a close that closeEvent accepts
  // also deletes it.
  setWindowFlag(Qt::Window, true);
  setAttribute(Qt::WA_DeleteOnClose, true);
  setObjectName("ItemBrowser");
  // The widgets and actions exist before the controller is made, since it is handed this window as
  // its port.
  BuildControls();
  BuildMenus();
  AddContextMenuKey(this);
  resize(820, 600);
  // runner_ is made before controller_, which is given a reference to it; the destructor frees
  // them the other way round.
  runner_ = std::make_unique<QtTaskRunner>();
  controller_ = std::make_unique<app::BrowserController>(*this, *runner_, S(container));
  // The Status column is shown only when a status manifest was given.
  table_->setColumnHidden(static_cast<int>(app::BrowserColumn::kStatus), status_manifest.isEmpty());
  // The table fills the window's width as it is resized: the last column
  // of words (Status when shown, else Kind) takes what is left.
  if (status_manifest.isEmpty()) {
    table_->horizontalHeader()->setSectionResizeMode(static_cast<int>(app::BrowserColumn::kKind), QHeaderView::Stretch);
  } else {
    table_->horizontalHeader()->setStretchLastSection(true);
  }
  if (!status_manifest.isEmpty()) {
    const std::string manifest = S(status_manifest);
    controller_->ShowStatusFrom(manifest, FolderPart(manifest));
  }
  table_->setFocus();
  // Starts reading the container; the rows or a failure come back through ShowRows or ShowFailure.
  controller_->Open();

  // Another program may replay the container while it is shown: a change
  // of the file is looked at (after a moment: writes come in bursts), and
  // so is the file each time the window gets the focus.
  watcher_ = new QFileSystemWatcher(this);
  watcher_->addPath(container);
  change_timer_ = new QTimer(this);
  change_timer_->setSingleShot(true);
  // Each notice restarts the single-shot timer, so a burst of writes leads to one CheckForChange,
  // 300 ms after the last notice.
  change_timer_->setInterval(300);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this, container] {
    if (!watcher_->files().contains(container)) watcher_->addPath(container);  // replaced by a new file
    change_timer_->start();
  });
  connect(change_timer_, &QTimer::timeout, this, [this] { controller_->CheckForChange(); });
}

void BrowserWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only a change that leaves this window active checks the file, and nothing happens while
  // controller_ is unset.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && controller_) controller_->CheckForChange();
}

BrowserWindow::~BrowserWindow() {
  // Tasks are interrupted first, then the runner is dropped, then the controller, so no report of
  // a task reaches a freed controller.
  controller_->InterruptAll();
  runner_.reset();  // ends the running task and drops its reports
  controller_.reset();
}

void BrowserWindow::BuildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 0);

  auto* filter_row = new QHBoxLayout;
  auto* filter_label = new QLabel("&Filter:", central);
  filter_ = new QLineEdit(central);
  filter_->setObjectName("Filter");
  filter_->setPlaceholderText("Id (hexadecimal) or type");
  filter_->setClearButtonEnabled(true);
  filter_->setAccessibleName("Filter by id or type");
  // The label's &F mnemonic moves the focus to the filter box.
  filter_label->setBuddy(filter_);
  filter_row->addWidget(filter_label);
  filter_row->addWidget(filter_, 1);
  layout->addLayout(filter_row);

  model_ = new BrowserTableModel(this);
  proxy_ = new BrowserFilterModel(this);
  // The table shows the proxy, so view rows are proxy rows. Each goes through mapToSource to reach
  // a model row and its entry.
  proxy_->setSourceModel(model_);
  auto* table = new DragTableView(central);
  table_ = table;
  table_->setObjectName("Items");
  table_->setAccessibleName("Directory entries");
  table_->setModel(proxy_);
  // With sorting on, a header click reaches the proxy's sort, which passes it to the table model.
  table_->setSortingEnabled(true);
  // Column 0 ascending are the table model's own defaults, so the header's sort indicator matches
  // the rows.
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are fixed at one line plus 6 pixels, so the view need not measure their contents.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  // Which column stretches is set in the constructor, once it is known whether Status is shown.
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->setDragEnabled(true);
  table_->setDragDropMode(QAbstractItemView::DragOnly);
  // Tab leaves the table instead of moving between cells, following the tab order set at the end.
  table_->setTabKeyNavigation(false);
  ShowFocusFrame(table_);
  table->on_drag = [this] { controller_->StartDrag(); };
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The current entry is taken before the filter changes, while its row is still shown.
    const std::optional<std::uint32_t> current = CurrentEntry();
    // filling_ keeps the selection changes made by refiltering and reselecting from reaching
    // kept_selection_ and the controller. The single SelectionChanged afterwards reports the
    // result.
    filling_ = true;
    proxy_->SetFilterText(text);
    // Hidden rows leave the selection, so the actions apply to what is
    // seen; rows that a later filter shows again are selected again.
    Reselect(std::vector<std::uint32_t>(kept_selection_.begin(), kept_selection_.end()), current, false);
    filling_ = false;
    SelectionChanged();
  });
  // A double-click moves the keyboard focus to the hexadecimal preview.
  connect(table_, &QAbstractItemView::doubleClicked, this, [this] { hex_->setFocus(); });

  failure_ = new QLabel(central);
  failure_->setObjectName("Failure");
  failure_->setWordWrap(true);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The failure message can take the focus, so it can be read and selected from the keyboard.
  failure_->setFocusPolicy(Qt::StrongFocus);
  // The table and the failure message share one place; ShowRows and ShowFailure switch between
  // them.
  pages_ = new QStackedWidget(central);
  pages_->addWidget(table_);
  pages_->addWidget(failure_);

  auto* preview = new QWidget(central);
  auto* preview_layout = new QVBoxLayout(preview);
  preview_layout->setContentsMargins(0, 0, 0, 0);
  preview_title_ = new QLabel(preview);
  preview_title_->setObjectName("PreviewTitle");
  preview_title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  preview_tabs_ = new QTabWidget(preview);
  preview_tabs_->setObjectName("Preview");
  hex_ = new HexView(preview_tabs_);
  hex_->setObjectName("HexPreview");
  hex_->setAccessibleName("Hexadecimal preview");
  ShowFocusFrame(hex_);
  // The hex view asks for its lines as it draws them, and has none while controller_ is unset.
  hex_->line_count = [this] { return controller_ ? controller_->PreviewLineCount() : 0; };
  hex_->line_text = [this](std::uint64_t line, std::string& text) {
    return controller_ != nullptr && controller_->PreviewLine(line, text);
  };
  text_ = new QPlainTextEdit(preview_tabs_);
  text_->setObjectName("TextPreview");
  text_->setAccessibleName("Text preview");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setTabChangesFocus(true);
  preview_tabs_->addTab(hex_, "&Hexadecimal");
  preview_tabs_->addTab(text_, "T&ext");
  // The Text tab stays off until PreviewChanged finds text to show.
  preview_tabs_->setTabEnabled(1, false);
  connect(preview_tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Only the user's tab changes set want_text_, because PreviewChanged raises switching_tabs_
    // around its own.
    if (!switching_tabs_) want_text_ = index == 1;
  });
  preview_layout->addWidget(preview_title_);
  preview_layout->addWidget(preview_tabs_, 1);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  splitter->addWidget(pages_);
  splitter->addWidget(preview);
  // The table gets 3 parts of the height and the preview 2, and neither can be collapsed.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  // A long path there is cut in its middle, whole in the tooltip.
  status_ = new ElidingLabel(this);
  status_->setObjectName("Status");
  status_->setAccessibleName("Status line");
  // A digest or a path shown there can be selected and copied, with Ctrl+C
  // or from its context menu, which also copies the SHA-256 shown.
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The label's own context menu is replaced by the one BuildStatusMenu makes.
  status_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(status_, &QWidget::customContextMenuRequested, this, &BrowserWindow::ShowStatusMenu);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  // Percent, as SetProgress is given it.
  progress_->setRange(0, 100);
  progress_->setMaximumWidth(200);
  progress_->hide();
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(progress_);

  // Tab goes from the table to the hex preview to the filter.
  setTabOrder(table_, hex_);
  setTabOrder(hex_, filter_);
  // A change of the current row alone counts too, since the current entry decides the preview.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
}

QAction* BrowserWindow::AddAction(QMenu* menu, const QString& text, const QKeySequence& key, const QString& tip) {
  auto* action = menu->addAction(text);
  action->setShortcut(key);
  // A window shortcut works wherever the focus is in this window.
  action->setShortcutContext(Qt::WindowShortcut);
  action->setToolTip(tip);
  action->setStatusTip(tip);
  addAction(action);  // its shortcut works while the menu bar is hidden too
  return action;
}

void BrowserWindow::BuildMenus() {
  QMenu* items = menuBar()->addMenu("&Items");
  // actions_ holds each action the controller can enable or disable; SetActionEnabled throws for
  // one not put here.
  actions_[app::BrowserAction::kExtractSelected] =
      AddAction(items, "&Extract selected\u2026", QKeySequence(Qt::CTRL | Qt::Key_E),
                "Write the selected items and a result.log into a folder");
  actions_[app::BrowserAction::kReplaceItem] = AddAction(
      items, "&Replace item\u2026", QKeySequence(Qt::CTRL | Qt::Key_R), "Put a file back into the selected entry");
  actions_[app::BrowserAction::kUndoLastReplay] =
      AddAction(items, "&Undo last replay\u2026", QKeySequence(Qt::CTRL | Qt::Key_Z),
                "Take the container's last in-place replay back, byte for byte");
  actions_[app::BrowserAction::kCopyId] =
      AddAction(items, "&Copy id", QKeySequence::Copy, "Copy the ids of the selected entries (in the table)");
  // Ctrl+C copies the ids only where the rows are: in the status line and
  // the text preview it copies the text selected there.
  QAction* copy_id = actions_[app::BrowserAction::kCopyId];
  // removeAction undoes the window-wide shortcut AddAction gave it, so only the table carries it,
  // as a widget shortcut.
  removeAction(copy_id);
  copy_id->setShortcutContext(Qt::WidgetShortcut);
  table_->addAction(copy_id);
  actions_[app::BrowserAction::kShowSha256] =
      AddAction(items, "Show S&HA-256", QKeySequence(Qt::CTRL | Qt::Key_H),
                "Show the SHA-256 of the selected item's data in the status line (that of its item file)");
  items->addSeparator();
  actions_[app::BrowserAction::kReload] =
      AddAction(items, "Re&load", QKeySequence(Qt::Key_F5), "Check the container and read its directory again");
  actions_[app::BrowserAction::kStop] =
      AddAction(items, "&Stop", QKeySequence(Qt::Key_Escape), "Stop what the browser is doing");
  items->addSeparator();
  // Close goes through close(), so closeEvent can still refuse it.
  QAction* close_action = AddAction(items, "Cl&ose", QKeySequence(Qt::CTRL | Qt::Key_W), "Close the item browser");

  QMenu* view = menuBar()->addMenu("&View");
  QAction* to_filter = AddAction(view, "&Filter", QKeySequence(Qt::CTRL | Qt::Key_F), "Go to the filter box");
  QAction* to_table = AddAction(view, "&Table", QKeySequence(Qt::CTRL | Qt::Key_T), "Go to the table");
  QAction* to_hex =
      AddAction(view, "&Hexadecimal", QKeySequence(Qt::CTRL | Qt::Key_1), "Show the bytes in hexadecimal");
  QAction* to_text = AddAction(view, "T&ext", QKeySequence(Qt::CTRL | Qt::Key_2), "Show the item as text");

  connect(actions_[app::BrowserAction::kExtractSelected], &QAction::triggered, this,
          [this] { controller_->ExtractSelected(); });
  connect(actions_[app::BrowserAction::kReplaceItem], &QAction::triggered, this,
          [this] { controller_->ReplaceItem(); });
  connect(actions_[app::BrowserAction::kUndoLastReplay], &QAction::triggered, this,
          [this] { controller_->UndoLastReplay(); });
  connect(actions_[app::BrowserAction::kCopyId], &QAction::triggered, this, [this] { controller_->CopyId(); });
  connect(actions_[app::BrowserAction::kShowSha256], &QAction::triggered, this, [this] { controller_->ShowSha256(); });
  // Reload opens the container again from the start.
  connect(actions_[app::BrowserAction::kReload], &QAction::triggered, this, [this] { controller_->Open(); });
  connect(actions_[app::BrowserAction::kStop], &QAction::triggered, this, [this] { controller_->Stop(); });
  connect(close_action, &QAction::triggered, this, &QWidget::close);
  connect(to_filter, &QAction::triggered, this, [this] {
    filter_->setFocus();
    // The old filter text is selected, so typing replaces it.
    filter_->selectAll();
  });
  connect(to_table, &QAction::triggered, this, [this] { table_->setFocus(); });
  connect(to_hex, &QAction::triggered, this, [this] {
    preview_tabs_->setCurrentIndex(0);
    hex_->setFocus();
  });
  connect(to_text, &QAction::triggered, this, [this] {
    // Does nothing while the item shown is not text.
    if (!preview_tabs_->isTabEnabled(1)) return;
    preview_tabs_->setCurrentIndex(1);
    text_->setFocus();
  });
}

// The entry of the table's current row: the proxy row is mapped to the model row, whose index
// field is the entry. Empty when no row is current.
std::optional<std::uint32_t> BrowserWindow::CurrentEntry() const {
  const QModelIndex current = table_->selectionModel()->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return model_->Row(proxy_->mapToSource(current).row()).index;
}

void BrowserWindow::SelectionChanged() {
  // Skipped while rows or the filter are being replaced; the caller runs it once afterwards.
  if (filling_) return;
  std::vector<std::uint32_t> entries;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    entries.push_back(model_->Row(proxy_->mapToSource(index).row()).index);
  }
  // The rows shown take the table's state; the hidden ones keep theirs.
  if (proxy_->rowCount() == model_->rowCount()) {
    kept_selection_.clear();
  } else {
    for (int row = 0; row < proxy_->rowCount(); ++row) {
      kept_selection_.erase(model_->Row(proxy_->mapToSource(proxy_->index(row, 0)).row()).index);
    }
  }
  kept_selection_.insert(entries.begin(), entries.end());
  // The controller gets the selected entries and the current one.
  controller_->SetSelection(std::move(entries), CurrentEntry());
}

void BrowserWindow::Reselect(const std::vector<std::uint32_t>& entries, std::optional<std::uint32_t> current,
                             bool pick_first) {
  // Consecutive rows go in one range: a selection of every row is one
  // range, not 60,000.
  std::vector<int> rows;
  // Entries hidden by the filter or without a row map to an invalid index and are left out.
  for (std::uint32_t e : entries) {
    const QModelIndex index = proxy_->mapFromSource(model_->index(model_->RowOfEntry(e), 0));
    if (index.isValid()) rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  QItemSelection selection;
  // Sorted rows 2, 3, 4 and 7 give two ranges: 2 to 4, and 7.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(proxy_->index(rows[i], 0), proxy_->index(rows[j], 0));
    i = j + 1;
  }
  auto* selection_model = table_->selectionModel();
  // The ranges lie on column 0, and the Rows flag widens them to whole rows. ClearAndSelect drops
  // whatever was selected before.
  selection_model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QModelIndex current_index;
  if (current) current_index = proxy_->mapFromSource(model_->index(model_->RowOfEntry(*current), 0));
  // Only a fresh table with nothing to reselect and no current entry gets its first row selected
  // and made current.
  if (pick_first && !current_index.isValid() && entries.empty() && proxy_->rowCount() > 0) {
    current_index = proxy_->index(0, 0);  // a fresh table: its first row
    selection_model->select(current_index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (current_index.isValid()) {
    // NoUpdate moves the current row without changing the selection just set.
    selection_model->setCurrentIndex(current_index, QItemSelectionModel::NoUpdate);
    table_->scrollTo(current_index);
  } else {
    // A current entry that is not shown leaves no current row.
    selection_model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

QMenu* BrowserWindow::BuildStatusMenu() {
  // A new menu on each request, deleted when it closes, so its enabled actions match the status
  // line and digest of that moment.
  auto* menu = new QMenu(this);
  menu->setObjectName("StatusMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* copy = menu->addAction("&Copy");
  copy->setEnabled(status_->hasSelectedText());
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(status_->selectedText()); });
  QAction* digest = menu->addAction("Copy &SHA-256");
  digest->setEnabled(!controller_->ShownDigest().empty());
  // The digest is copied whole, whatever part of the line is selected or cut short on screen.
  connect(digest, &QAction::triggered, this, [this] { CopyText(controller_->ShownDigest()); });
  QAction* line = menu->addAction("Copy the status &line");
  line->setEnabled(!status_->FullText().isEmpty());
  connect(line, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(status_->FullText()); });
  return menu;
}

void BrowserWindow::ShowStatusMenu(const QPoint& pos) { BuildStatusMenu()->popup(status_->mapToGlobal(pos)); }

// ---- BrowserPort ----

void BrowserWindow::SetTitle(const std::string& title) { setWindowTitle(Q(title)); }

// SetFullText keeps the whole text, which "Copy the status line" copies.
void BrowserWindow::SetStatus(const std::string& text) { status_->SetFullText(Q(text)); }

void BrowserWindow::SetProgress(int percent) {
  // A negative percent hides the bar.
  progress_->setVisible(percent >= 0);
  if (percent >= 0) progress_->setValue(percent);
}

void BrowserWindow::ShowRows(const std::vector<app::BrowserRow>& rows) {
  // Entries are numbered from 0, so those at or past the new row count no longer exist and leave
  // the kept selection.
  std::erase_if(kept_selection_, [&](std::uint32_t e) { return e >= rows.size(); });
  const std::vector<std::uint32_t> entries(kept_selection_.begin(), kept_selection_.end());
  // The entry the preview showed is made current again, since the model reset below drops the
  // table's current index.
  const std::optional<std::uint32_t> current = shown_entry_;
  // filling_ holds SelectionChanged back until the rows and the selection are both in place; it
  // runs once at the end.
  filling_ = true;
  model_->SetRows(rows);
  Reselect(entries, current, true);
  filling_ = false;
  pages_->setCurrentWidget(table_);
  // Focus on the failure message, which is now hidden, moves to the table.
  if (failure_->hasFocus()) table_->setFocus();
  table_->resizeColumnsToContents();  // measures the rows on screen, not all
  SelectionChanged();
}

void BrowserWindow::ShowFailure(const std::string& message) {
  // The rows are emptied without reporting. kept_selection_ is left alone, so rows read later get
  // their selection back.
  filling_ = true;
  model_->SetRows({});
  filling_ = false;
  failure_->setText(Q(message));
  const bool focused = table_->hasFocus();
  pages_->setCurrentWidget(failure_);
  // The message takes the focus only from the table, not from the filter or the preview.
  if (focused) failure_->setFocus();
}

void BrowserWindow::PreviewChanged() {
  const std::optional<std::uint32_t> entry = CurrentEntry();
  // other_entry tells the hex view and the text box that the preview now shows another entry, not
  // more of the same one.
  const bool other_entry = entry != shown_entry_;
  shown_entry_ = entry;
  QString title = Q(controller_->PreviewTitle());
  if (!controller_->PreviewError().empty()) title += "\n" + Q(controller_->PreviewError());
  preview_title_->setText(title);
  hex_->Refresh(other_entry);
  const auto& text = controller_->PreviewText();
  switching_tabs_ = true;
  preview_tabs_->setTabEnabled(1, text.has_value());
  switching_tabs_ = false;
  const std::string& wanted = text ? *text : std::string();
  // The text box is refilled only when its text or entry changed, so repeated calls for the same
  // item keep its scroll position and selection.
  if (wanted != shown_text_ || other_entry) {
    shown_text_ = wanted;
    text_->setPlainText(QString::fromUtf8(wanted.data(), static_cast<qsizetype>(wanted.size())));
  }
  // The tab the user chose stays: Text comes back as soon as the item
  // shown is text again (its first bytes come after the move to it).
  switching_tabs_ = true;
  if (!text && preview_tabs_->currentIndex() == 1) preview_tabs_->setCurrentIndex(0);
  if (text && want_text_ && preview_tabs_->currentIndex() == 0) preview_tabs_->setCurrentIndex(1);
  switching_tabs_ = false;
}

void BrowserWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Placed once, on the first show; later shows keep the window where it is.
  if (placed_) return;
  placed_ = true;
  // Over the main window, where a window manager would not place it, each
  // browser shown a step below and right of one already there, and all of
  // it on the screen (made smaller where the screen is smaller).
  QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* on = over ? over->screen() : screen();
  if (on == nullptr) return;
  std::vector<QPoint> taken;
  if (over) {
    // The top-left corners of the other visible browsers over the same window, so this one is not
    // placed on any of them.
    for (auto* other : over->findChildren<BrowserWindow*>(Qt::FindDirectChildrenOnly)) {
      if (other != this && other->isVisible()) taken.push_back(other->frameGeometry().topLeft());
    }
  }
  const QRect frame = frameGeometry();
  const QPoint centre = over ? over->frameGeometry().center() : on->availableGeometry().center();
  // The step between cascaded windows is two lines of the window's font.
  const QRect placed = CascadedFrame(frame, centre, taken, on->availableGeometry(), 2 * fontMetrics().height());
  // The frame's margins (title bar, borders) stay outside the client size.
  if (placed.size() != frame.size()) resize(size() - (frame.size() - placed.size()));
  move(placed.topLeft());
}

void BrowserWindow::SetActionEnabled(app::BrowserAction action, bool enabled) {
  // at() throws for an action that BuildMenus did not add.
  actions_.at(action)->setEnabled(enabled);
}

void BrowserWindow::CopyText(const std::string& text) { QApplication::clipboard()->setText(Q(text)); }

void BrowserWindow::DragFiles(const std::vector<std::string>& paths) {
  // The files were written while the pointer was held; a drag begun after
  // it was let go would drop the files wherever it is now.
  if (!(QApplication::mouseButtons() & Qt::LeftButton)) {
    SetStatus("The items were written, but the pointer was let go before the drag could begin.");
    return;
  }
  QList<QUrl> urls;
  // last_drag_ keeps the paths of the latest drag only.
  last_drag_.clear();
  for (const auto& path : paths) {
    urls << QUrl::fromLocalFile(Q(path));
    last_drag_ << Q(path);
  }
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // exec runs until the drop or its cancel, and only copying is offered.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool BrowserWindow::SelectFolder(const std::string& initial, std::string& chosen) {
  return SelectFolderPath(*dialogs_, this, initial, chosen);
}

bool BrowserWindow::SelectItemFile(std::string& path) {
  QString chosen;
  if (!dialogs_->OpenItemFile(this, chosen)) return false;
  path = S(chosen);
  return true;
}

bool BrowserWindow::AskYesNo(const std::string& text) { return dialogs_->YesNo(this, Q(text), kBrowserCaption); }

void BrowserWindow::RewordQuestion(const std::string& text) { dialogs_->RewordOpenQuestion(Q(text)); }

bool BrowserWindow::AskWithCheck(const std::string& text, const std::string& check, bool& checked) {
  return dialogs_->YesNoWithCheck(this, Q(text), kBrowserCaption, Q(check), checked);
}

void BrowserWindow::InfoBox(const std::string& text) { dialogs_->Info(this, Q(text), kBrowserCaption); }

void BrowserWindow::ErrorBox(const std::string& text) { dialogs_->Error(this, Q(text)); }

void BrowserWindow::CloseWindow(const std::string& summary) {
  // Emitted before close(), while the window is still whole; with WA_DeleteOnClose, an accepted
  // close deletes it.
  emit closedAfterTask(Q(summary));
  close();
}

bool BrowserWindow::CloseForQuit() {
  // quitting_ is set only for this close, so closeEvent tells the controller the close is part of
  // quitting. The result is whether the close was accepted.
  quitting_ = true;
  const bool closed = close();
  quitting_ = false;
  return closed;
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
  // A task that writes asks first; the others stop within half a second.
  if (controller_->CloseRequested(quitting_)) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace omf::gui
