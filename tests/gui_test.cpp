// The real windows, offscreen: controls, captions, initial states,
// keyboard access, a whole Add -> Process -> result.log path with the
// dialogs answered here, and the item browser over a container.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "gui/browser_window.h"
#include "gui/eliding_label.h"
#include "gui/folder_dialog.h"
#include "gui/main_window.h"
#include "gui/window_placement.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/container_builder.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

using omf::app::Button;
using omf::gui::BrowserWindow;
using omf::gui::MainWindow;
using omf::testing::DialogScript;
using omf::testing::ScriptedDialogs;

class GuiTest : public QObject {
  Q_OBJECT

 private slots:
  // The window keeps settings (the Add dialog's folder): in a folder of
  // the tests', not the user's.
  void initTestCase() {
    // QTemporaryDir can fail to make its folder; without this check the settings would be sent to
    // a path that does not exist.
    QVERIFY(settings_.isValid());
    // From here on, every QSettings in IniFormat at user scope reads and writes under settings_,
    // for the whole test case, as TheAddDialogRemembersAcrossStarts relies on.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
  }

  // An empty script is enough because nothing here opens a dialog.
  void ControlsCaptionsAndInitialStates() {
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The backslash is escaped in the literal, so the expected caption reads Extract\Insert Tool.
    QCOMPARE(w.windowTitle(), QString("Extract\\Insert Tool"));
    QCOMPARE(w.size(), QSize(688, 464));
    QCOMPARE(w.findChild<QToolBar*>("ToolBar1")->height(), 26);
    QCOMPARE(w.findChild<QListWidget*>("LogList")->height(), 189);
    QCOMPARE(w.findChild<QGroupBox*>("GroupBox1")->title(), QString(" Process "));
    QCOMPARE(w.findChild<QLabel*>("Extracted")->text(), QString("Extracted: 0"));
    QCOMPARE(w.findChild<QAbstractButton*>("SaveLog")->text(), QString("Save results"));
    QCOMPARE(w.findChild<QAbstractButton*>("Stop")->text(), QString("Stop"));
    QCOMPARE(w.findChild<QProgressBar*>("Progress")->value(), 0);
    QCOMPARE(w.findChild<QProgressBar*>("Total")->value(), 0);
    QVERIFY(w.findChild<QTextEdit*>("Results")->toPlainText().isEmpty());
    QCOMPARE(w.findChild<QListWidget*>("LogList")->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Six icon-only tool buttons in order, 23 pixels apart.
    const char* order[] = {"BAddLog", "BSaveList", "BRemLog", "BClearAll", "BProcess", "BExit"};
    // x starts at -1 so the first button passes the "further right" check and skips the 23-pixel
    // step check.
    int x = -1;
    for (const char* name : order) {
      auto* b = w.findChild<QAbstractButton*>(name);
      QVERIFY2(b != nullptr, name);
      QVERIFY(b->text().isEmpty() && !b->icon().isNull());
      QVERIFY2(b->x() > x, name);
      // If BAddLog sits at x=0, BSaveList must sit at 23 and BRemLog at 46, and so on to BExit at
      // 115.
      if (x >= 0) QCOMPARE(b->x() - x, 23);
      x = b->x();
    }
    // Only Add and Exit on.
    const std::pair<Button, bool> states[] = {
        {Button::kAddLog, true},   {Button::kSaveList, false}, {Button::kRemLog, false}, {Button::kClearAll, false},
        {Button::kProcess, false}, {Button::kExit, true},      {Button::kStop, false},   {Button::kSaveLog, false}};
    // The eight pairs cover the six tool buttons plus Stop and Save results.
    for (auto [button, on] : states) QCOMPARE(w.ButtonFor(button)->isEnabled(), on);

    // The labels, buttons and bars of the Process panel lie inside its
    // frame, below the caption.
    auto* group = w.findChild<QGroupBox*>("GroupBox1");
    for (const char* name : {"CurrentMessage", "Extracted", "SaveLog", "Stop", "Progress", "Total"}) {
      auto* child = group->findChild<QWidget*>(name);
      QVERIFY2(child != nullptr, name);
      // The child's top must be at least one line of the group's font below the group's top, which
      // keeps it clear of the " Process " caption.
      QVERIFY2(child->geometry().top() >= group->fontMetrics().height(), name);
      // The child's whole rectangle, not just its corner, must lie inside the frame.
      QVERIFY2(group->rect().contains(child->geometry()), name);
    }
    // Save results and Stop look like buttons.
    for (const char* name : {"SaveLog", "Stop"}) QVERIFY2(!w.findChild<QPushButton*>(name)->isFlat(), name);
  }

  void KeyboardReachesEveryCommand() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "a.omf");
    DialogScript script;
    // The same path is given twice and the list keeps both rows, so Remove and then Clear all each
    // have a row to act on.
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf"), QString::fromStdString(dir / "a.omf")}});
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    // The test waits for an active window rather than just an exposed one, because the window-wide
    // shortcuts below need the window active.
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Every command button takes the focus and names its command and key.
    const std::pair<Button, const char*> keys[] = {
        {Button::kAddLog, "Ctrl+O"},           {Button::kSaveList, "Ctrl+S"},     {Button::kRemLog, "Del, in the list"},
        {Button::kClearAll, "Ctrl+Shift+Del"}, {Button::kProcess, "Ctrl+Return"}, {Button::kExit, "Ctrl+Q"}};
    for (auto [button, key] : keys) {
      QAbstractButton* b = w.ButtonFor(button);
      QVERIFY2(b->focusPolicy() & Qt::TabFocus, key);
      // The key is expected in parentheses at the end of the tooltip, e.g. "Add ... (Ctrl+O)".
      QVERIFY2(b->toolTip().endsWith(QString("(%1)").arg(key)), qPrintable(b->toolTip()));
      QVERIFY2(!b->accessibleName().isEmpty(), key);
    }
    // Save results and Stop have no key checked here, but Tab must still reach them.
    for (Button button : {Button::kSaveLog, Button::kStop}) QVERIFY(w.ButtonFor(button)->focusPolicy() & Qt::TabFocus);

    auto* list = w.findChild<QListWidget*>("LogList");
    // The key goes to the window rather than to the button, so the shortcut must work wherever the
    // focus is.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);  // Add
    QCOMPARE(list->count(), 2);
    auto* results = w.findChild<QTextEdit*>("Results");
    results->setFocus();
    // script.folders is empty, so the Select Directory question is cancelled; the run still ends
    // with its status box.
    QTest::keyClick(results, Qt::Key_Return, Qt::ControlModifier);  // Process, even from the results pane
    // Each shown box is recorded as "title|text".
    QCOMPARE(script.shown, std::vector<std::string>{"Process status:|Operation complete!"});  // folder cancelled
    list->setFocus();
    list->setCurrentRow(0);
    // The tooltip says Del works only in the list, so the key is sent to the list, with row 0
    // current.
    QTest::keyClick(list, Qt::Key_Delete);  // Remove
    QCOMPARE(list->count(), 1);
    QTest::keyClick(&w, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);  // Clear all
    QCOMPARE(list->count(), 0);
    // With the list empty there is nothing to process, so Process goes off again.
    QVERIFY(!w.ButtonFor(Button::kProcess)->isEnabled());

    // Tab leaves the results pane instead of typing a tab into it.
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Tab);
    QVERIFY(!results->hasFocus());
    QVERIFY(results->toPlainText().isEmpty());
  }

  // Save results has its own key; Shift+F10 opens context menus as the
  // Menu key does; the views show where the focus is.
  void KeysForSaveResultsMenusAndAVisibleFocus() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "a.omf");
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf")}});
    // This is the answer the save dialog gets, so Ctrl+Shift+S writes results.txt without a real
    // dialog.
    script.saves.push_back(QString::fromStdString(dir / "results.txt"));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.ButtonFor(Button::kSaveLog)->toolTip().endsWith("(Ctrl+Shift+S)"));
    w.ResultsAppendLine("a line");
    // Save results starts off while the results are empty; the test fills the pane and turns the
    // button on directly rather than doing a run.
    w.SetEnabled(Button::kSaveLog, true);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(omf::testing::FileExists(dir / "results.txt"));
    // TempDir's operator/ yields a std::string, so the expected record is built by plain string
    // concatenation.
    QCOMPARE(script.shown.back(), "Operation status|The results were saved to " + (dir / "results.txt"));

    // Shift+F10 on the list: its menu, for the current row.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    auto* list = w.findChild<QListWidget*>("LogList");
    list->setFocus();
    list->setCurrentRow(0);
    QStringList seen;
    // The timer is set before the key is pressed so that it fires in the event processing after
    // the menu opens. It records the menu's enabled actions and closes the menu; if no popup is
    // up, seen stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions()) {
          if (a->isEnabled()) seen << a->text();
        }
        menu->close();
      }
    });
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY2(seen.contains(QString("&Browse\u2026")), qPrintable(seen.join(",")));

    // A frame in the highlight colour around the view that has the focus.
    const auto top_edge = [](QWidget* view) { return view->grab().toImage().pixel(view->width() / 2, 0); };
    auto* results = w.findChild<QTextEdit*>("Results");
    // Focus frames are checked in an active window, so the main window is made active again before
    // its views are looked at.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    list->setFocus();
    // The top edge of the results pane is taken while the list holds the focus, as the unfocused
    // reference.
    const QRgb unfocused = top_edge(results);
    results->setFocus();
    QVERIFY(results->hasFocus());
    QCOMPARE(top_edge(results), w.palette().color(QPalette::Highlight).rgb());
    // The colour must also differ from the unfocused edge, so a normal border that happens to
    // match the highlight does not pass.
    QVERIFY(unfocused != top_edge(results));
    BrowserWindow* b = w.OpenBrowser(QString::fromStdString(dir / "a.omf"));
    QTRY_COMPARE(b->findChild<QTableView*>("Items")->model()->rowCount(), 1);
    b->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b));
    // Before each view, focus moves to Filter, so each "before" edge is taken with that view
    // unfocused.
    for (const char* name : {"Items", "HexPreview"}) {
      auto* view = b->findChild<QWidget*>(name);
      b->findChild<QLineEdit*>("Filter")->setFocus();
      const QRgb before = top_edge(view);
      view->setFocus();
      QVERIFY2(view->hasFocus(), name);
      QVERIFY2(top_edge(view) == b->palette().color(QPalette::Highlight).rgb() && before != top_edge(view), name);
    }
    b->close();
  }

  // The Add dialog's folder and filter outlive the window.
  void TheAddDialogRemembersAcrossStarts() {
    omf::testing::TempDir dir;
    // The settings are emptied so that an Add from an earlier test cannot seed the remembered
    // folder. This lands in the test's settings folder because of initTestCase.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "omf-tool", "omf-tool").clear();
    std::filesystem::create_directories(dir / "logs");
    omf::testing::WriteFileText(dir / "logs/r.log", "#Format: OMF\r\n");
    DialogScript script;
    // The first field is the filter the Add dialog returns (3 here), and the second is the chosen
    // file; TempDir's folder logs holds it.
    script.inputs.push_back({3, {QString::fromStdString(dir / "logs/r.log")}});
    {
      // w lives in its own scope and is destroyed before again is built, so what the second window
      // shows must come from stored settings and not from a live window.
      MainWindow w(std::make_unique<ScriptedDialogs>(script));
      QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    }
    MainWindow again(std::make_unique<ScriptedDialogs>(script));
    // The script has only one Add answer, and the first window used it.
    QTest::mouseClick(again.ButtonFor(Button::kAddLog), Qt::LeftButton);  // cancelled
    QCOMPARE(script.inputs_opened.size(), std::size_t{2});
    // The first opening had no folder and filter 1, because nothing was stored after the clear.
    QCOMPARE(script.inputs_opened[0], std::make_pair(QString(), 1));
    // The second opening starts in the chosen file's folder, with the filter that was used, 3.
    QCOMPARE(script.inputs_opened[1], std::make_pair(QString::fromStdString(dir / "logs"), 3));
  }

  void DropsAreReportedAndRefusedDuringARun() {
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<QListWidget*>("LogList");
    auto* results = w.findChild<QTextEdit*>("Results");
    QMimeData mime;
    // Neither path is created on disk; one name ends in .omf and the other in .txt.
    mime.setUrls({QUrl::fromLocalFile("/d/a.omf"), QUrl::fromLocalFile("/d/x.txt")});

    // During a run a drag that passes over the list says nothing; one
    // dropped onto it is refused in words.
    w.State().running = true;
    QDragEnterEvent passing(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &passing);
    QDragLeaveEvent leave;
    QApplication::sendEvent(list->viewport(), &leave);
    // An enter followed by a leave, with no drop, must add nothing to the results pane.
    QVERIFY(results->toPlainText().isEmpty());
    // A fresh enter comes before the drop, as a real drag would send one.
    QDragEnterEvent enter_running(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter_running);
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &refused);
    QCOMPARE(refused.dropAction(), Qt::IgnoreAction);
    QVERIFY(!refused.isAccepted());  // the source is told: no action
    // Both refused names are reported in one line, in the order of the URLs.
    QCOMPARE(results->toPlainText(), QString("Not added while a run is in progress: a.omf, x.txt"));
    QCOMPARE(list->count(), 0);

    w.State().running = false;
    results->clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    // Once no run is in progress, the same drag is accepted on entering.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QCOMPARE(list->count(), 1);
    // a.omf is added to the list and only x.txt is reported.
    QCOMPARE(results->toPlainText(), QString("Ignored, not a container: x.txt"));
  }

  void TheItemBrowserShowsAContainer() {
    omf::testing::TempDir dir;
    const std::string text = "Hello, browser\n";
    // The four entries have ids 1, 2, 0x1A and 0x2B, with sizes 3000, 0, 15 ("Hello, browser\n")
    // and 70000.
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(3000, 1)},
                                  {2, 19, {}},
                                  {0x1A, 2, omf::testing::Bytes(text.begin(), text.end())},
                                  {0x2B, 25, omf::testing::PatternBytes(70000, 2)}})
        .image.WriteTo(dir / "scene.omf");
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    // As `omf-tool --browse scene.omf` opens it.
    w.Start(omf::app::ParseStartupArguments({"--browse", "scene.omf"}, dir.path()));
    // The browser is found among the main window's children, and exactly one must have opened.
    auto browsers = w.findChildren<BrowserWindow*>();
    QCOMPARE(browsers.size(), 1);
    BrowserWindow* b = browsers.front();
    QVERIFY(QTest::qWaitForWindowActive(b));
    auto* table = b->findChild<QTableView*>("Items");
    QTRY_COMPARE(table->model()->rowCount(), 4);
    // The title has the form "name - folder - Item browser".
    QCOMPARE(b->windowTitle(), QString::fromStdString("scene.omf - " + dir.path() + " - Item browser"));
    QCOMPARE(QApplication::focusWidget(), table);  // the table has the focus first
    // Column 4 holds the size: 70000 / 1024 = 68.36, shown as 68.4 KiB.
    QCOMPARE(table->model()->index(3, 4).data().toString(), QString("70000 (68.4 KiB)"));
    QVERIFY(table->isColumnHidden(static_cast<int>(omf::app::BrowserColumn::kStatus)));  // no log file shown

    // The filter matches ids and types; the headers sort by value.
    auto* filter = b->findChild<QLineEdit*>("Filter");
    // The lower-case "1a" still matches the id 001A.
    QTest::keyClicks(filter, "1a");
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("001A"));
    // No id contains "25", so the two rows left are the two entries of type 25: 0001 and 002B.
    filter->setText("25");
    QCOMPARE(table->model()->rowCount(), 2);
    filter->clear();
    // Sorting by size in descending order (70000, 3000, 15, 0) gives the row order 002B, 0001,
    // 001A, 0002.
    table->sortByColumn(4, Qt::DescendingOrder);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("002B"));
    QCOMPARE(table->model()->index(3, 1).data().toString(), QString("0002"));

    // The selected row is previewed; text also as text.
    table->setFocus();
    table->selectRow(2);  // 001A after sorting by size: 3000, 70000 first
    QCOMPARE(table->model()->index(2, 1).data().toString(), QString("001A"));
    auto* tabs = b->findChild<QTabWidget*>("Preview");
    // The Text tab (index 1) turns on only after the preview has read the item, so the test waits
    // for it.
    QTRY_VERIFY(tabs->isTabEnabled(1));
    QCOMPARE(b->findChild<QPlainTextEdit*>("TextPreview")->toPlainText(), QString::fromStdString(text));
    // "Entry 2" is the entry's place in the container (001A was built third, index 2), not its row
    // in the table; the text is 15 bytes long.
    QTRY_COMPARE(b->findChild<QLabel*>("PreviewTitle")->text(), QString("Entry 2 (id 001A), type 2: 15 bytes"));

    // Sorting keeps the selection on its entry.
    table->sortByColumn(1, Qt::DescendingOrder);  // ids 002B 001A 0002 0001
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // Sorting by id in descending order puts 001A on row 1, and the one selected row follows it
    // there.
    QCOMPARE(selected.front().row(), 1);
    QCOMPARE(selected.front().siblingAtColumn(1).data().toString(), QString("001A"));

    // Copy id from the keyboard.
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("001A"));
    // With a row selected and no task running, Extract is on and Stop is off.
    QVERIFY(b->ActionFor(omf::app::BrowserAction::kExtractSelected)->isEnabled());
    QVERIFY(!b->ActionFor(omf::app::BrowserAction::kStop)->isEnabled());
    // Every action with a text that does not open a submenu must carry a shortcut.
    for (auto* action : b->findChildren<QAction*>()) {
      if (!action->text().isEmpty() && !action->menu())
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
    }
    b->close();
  }

  // Ctrl+C copies from where the focus is: the ids in the table, the
  // selected text in the status line; the SHA-256 shown there can be
  // copied from its context menu too.
  void CopyActsOnWhatHasTheFocus() {
    omf::testing::TempDir dir;
    // The second entry's bytes are kept so the digest can be worked out here, apart from the
    // browser.
    const auto bytes = omf::testing::PatternBytes(500, 4);
    omf::testing::BuildContainer({{0x1A, 25, omf::testing::PatternBytes(30, 1)}, {0x1B, 25, bytes}})
        .image.WriteTo(dir / "c.omf");
    const QString digest = QString::fromStdString(omf::Sha256Hex(bytes.data(), bytes.size()));
    DialogScript script;
    auto* b = ShowBrowser(dir / "c.omf", script, 2);
    QVERIFY(b != nullptr);
    auto* table = b->findChild<QTableView*>("Items");
    auto* status = b->findChild<QLabel*>("Status");
    table->setFocus();
    // Row 1 (id 001B) is made current and selected as a whole row, with any other selection
    // cleared, much as a click would do.
    table->selectionModel()->setCurrentIndex(table->model()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The SHA-256 action turns on only once the selection has reached the browser, so the test
    // waits for it.
    QTRY_VERIFY(b->ActionFor(omf::app::BrowserAction::kShowSha256)->isEnabled());
    b->ActionFor(omf::app::BrowserAction::kShowSha256)->trigger();
    QTRY_VERIFY2(status->text().endsWith(digest), qPrintable(status->text()));

    status->setFocus();
    // Only the digest at the end of the status line is selected: it starts at the text's length
    // minus the digest's length, e.g. 90 - 64 = 26.
    status->setSelection(static_cast<int>(status->text().size() - digest.size()), static_cast<int>(digest.size()));
    // The clipboard is primed with "before" so the comparison proves that something was copied.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(status, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), digest);
    QVERIFY(status->text().endsWith(digest));  // no "Copied id"

    // The status line's context menu, by mouse or by keyboard.
    QApplication::clipboard()->setText("before");
    // A keyboard-reason context menu event at (2,2) stands for the Menu key or Shift+F10.
    QContextMenuEvent menu_event(QContextMenuEvent::Keyboard, QPoint(2, 2), status->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(status, &menu_event);
    // The menu is found by its object name among the browser's children.
    QMenu* menu = b->findChild<QMenu*>("StatusMenu");
    QVERIFY(menu != nullptr);
    QTRY_VERIFY(menu->isVisible());
    QAction* copy_digest = nullptr;
    for (QAction* a : menu->actions()) {
      // The & before S is the menu's mnemonic.
      if (a->text() == "Copy &SHA-256") copy_digest = a;
    }
    QVERIFY(copy_digest != nullptr && copy_digest->isEnabled());
    copy_digest->trigger();
    menu->close();
    QCOMPARE(QApplication::clipboard()->text(), digest);

    // In the table Ctrl+C copies the ids of the selected rows.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Only row 1 is selected, so only its id 001B is copied.
    QCOMPARE(QApplication::clipboard()->text(), QString("001B"));
    b->close();
  }

  void ACorruptContainerShowsItsMessageInTheBrowser() {
    omf::testing::TempDir dir;
    auto bad = omf::testing::BuildContainer({{4, 2, omf::testing::PatternBytes(5, 3)}});
    // Writes 12 at byte offset 4 of the built image; the expected message names this as BlockSize
    // 12.
    bad.image.Put32(4, 12);
    bad.image.WriteTo(dir / "bad.omf");
    DialogScript script;
    auto dialogs = std::make_shared<ScriptedDialogs>(script);
    // The window is made with new and no parent; BrowserWindow takes its dialogs as a shared_ptr.
    auto* b = new BrowserWindow(QString::fromStdString(dir / "bad.omf"), dialogs);
    b->show();
    auto* failure = b->findChild<QLabel*>("Failure");
    // The failure label appears only after the container has been read, so the test waits for it.
    QTRY_VERIFY(failure->isVisible());
    QVERIFY(
        failure->text().startsWith("Corrupt container " + QString::fromStdString(dir / "bad.omf") + ": BlockSize 12"));
    // The problem is shown inside the window only: no message box is recorded.
    QVERIFY(script.shown.empty());
    b->close();  // deletes itself
  }

  // Names in any script reach result.log as they are: the window hands the
  // engine UTF-8 on both systems.
  void AddProcessWritesResultLog_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "a.omf"
                           << "out";
    // The second row puts non-ASCII characters in both the container name and the output folder
    // name.
    QTest::newRow("non-ASCII") << QString::fromUtf8("scène.omf") << QString::fromUtf8("sortie été 数据");
  }

  void AddProcessWritesResultLog() {
    QFETCH(QString, container);
    QFETCH(QString, folder);
    omf::testing::TempDir dir;
    // toStdString gives UTF-8 bytes, so the file is created under its UTF-8 name.
    const std::string source = dir / container.toStdString();
    const std::string out = dir / folder.toStdString();
    // Entry 1 holds 3000 bytes; entry 2 is of type 19 and empty.
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(3000, 1)}, {2, 19, {}}}).image.WriteTo(source);
    std::string reason;
    // CreateFolders fills reason on failure and also makes the non-ASCII folder the Process step
    // will write into.
    QVERIFY(omf::CreateFolders(out, reason));
    DialogScript script;
    // Filter 1 with the one container; the folder answer that follows it serves Process.
    script.inputs.push_back({1, {QString::fromStdString(source)}});
    script.folders.push_back(QString::fromStdString(out));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QCOMPARE(w.findChild<QListWidget*>("LogList")->count(), 1);
    QVERIFY(w.ButtonFor(Button::kProcess)->isEnabled());

    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 10000);
    QCOMPARE(script.shown.front(), std::string("Process status:|Operation complete!"));
    const std::string log = omf::testing::ReadFileText(omf::JoinPath(out, "result.log"));
    // Each line ends in CRLF: the format, the source's full path, the file written for entry 1,
    // and NULL where the empty entry 2 would have a file.
    QCOMPARE(log, "#Format: OMF\r\n#Source: " + source + "\r\n" + omf::JoinPath(out, "0001.dat") + "\r\nNULL\r\n");
    QVERIFY(w.ButtonFor(Button::kAddLog)->isEnabled());
    // After the run, Add and Process are on again and the list is kept.
    QVERIFY(w.ButtonFor(Button::kProcess)->isEnabled());
    // After the run the Extracted label is empty, not "Extracted: 0" as at start.
    QCOMPARE(w.findChild<QLabel*>("Extracted")->text(), QString());
    // 3000 is the only non-empty item's size.
    QVERIFY(w.findChild<QTextEdit*>("Results")->toPlainText().contains("Total 3000 bytes extracted."));
  }

  void FolderDialogOffersToCreateAMissingFolder() {
    omf::testing::TempDir dir;
    // Two folder levels are missing, so creating the folder needs both made.
    const QString missing = QString::fromStdString(dir / "new/nested");
    omf::gui::FolderDialog dialog(nullptr, QString::fromStdString(dir.path()));
    QCOMPARE(dialog.windowTitle(), QString("Select Directory"));
    dialog.findChild<QLineEdit*>("FolderPath")->setText(missing);
    QString asked;
    // The lambda records the question and answers No in place of a real box.
    dialog.confirm_create = [&](const QString& q) {
      asked = q;
      return false;
    };
    // accept() is called directly, as the OK button would call it.
    dialog.accept();
    QCOMPARE(asked, QString("The specified directory does not exist. Create it?"));
    QCOMPARE(dialog.result(), 0);  // No keeps the dialog open
    // After a No, no level of the path is made.
    QVERIFY(!std::filesystem::exists(missing.toStdString()));
    dialog.confirm_create = [](const QString&) { return true; };
    dialog.accept();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    // A Yes creates both levels, and the dialog closes as accepted.
    QVERIFY(std::filesystem::is_directory(missing.toStdString()));
    QCOMPARE(dialog.Folder(), missing);

    // A folder that cannot be made keeps the dialog open and says why, in
    // the system's words: a file in the way, a folder not writable (root
    // writes there all the same), a read-only medium.
    omf::testing::WriteFileText(dir / "file", "x");
    std::filesystem::create_directories(dir / "locked");
    // locked keeps read and search rights for the owner but loses write.
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    for (const std::string parent : {"file", "locked"}) {
      const QString target = QString::fromStdString(dir / (parent + "/newdir"));
      const std::string created = dir / (parent + "/probe");
      std::string reason;
      // Each case is first tried directly: if the folder can be made after all, as when running as
      // root, the case is skipped; otherwise reason holds the system's wording that the dialog
      // must show.
      if (omf::CreateFolders(created, reason)) continue;  // allowed after all
      omf::gui::FolderDialog failing(nullptr, QString::fromStdString(dir.path()));
      failing.confirm_create = [](const QString&) { return true; };
      failing.findChild<QLineEdit*>("FolderPath")->setText(target);
      failing.accept();
      QCOMPARE(failing.result(), 0);
      // The dialog's problem label is expected to read "Cannot create folder", then the target,
      // then the system's reason.
      QCOMPARE(failing.findChild<QLabel*>("FolderProblem")->text(),
               "Cannot create folder " + target + ": " + QString::fromStdString(reason));
    }
    // Write rights are given back so the temporary folder and its contents can be removed
    // afterwards.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
  }

  // ---- Nothing written by accident ----

  void ReplaceItemAsksFirstAndKeepsABackup() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer(
        {{1, 25, omf::testing::PatternBytes(300, 1)}, {2, 25, omf::testing::PatternBytes(50, 2)}})
        .image.WriteTo(dir / "c.omf");
    // The whole image is kept so the test can show that a No leaves the file byte for byte as it
    // was.
    const auto before = omf::testing::ReadFileBytes(dir / "c.omf");
    omf::testing::WriteFileBytes(dir / "notes.txt", omf::testing::PatternBytes(100, 9));
    DialogScript script;
    // There are two answers for the item-file dialog, one for each Ctrl+R below.
    script.item_files = {QString::fromStdString(dir / "notes.txt"), QString::fromStdString(dir / "notes.txt")};
    script.yes = false;
    auto* b = ShowBrowser(dir / "c.omf", script, 2);
    QVERIFY(b != nullptr);
    // The QPointer turns null once the window is deleted, which is checked at the end.
    QPointer<BrowserWindow> alive(b);
    auto* table = b->findChild<QTableView*>("Items");
    table->selectRow(0);

    // No: the question named the entry, the file and the sizes, and nothing was written.
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(script.shown.size(), std::size_t{1});
    // 300 - 100 = 200, so the question says the item becomes 200 bytes shorter.
    QVERIFY2(script.shown[0].starts_with(
                 "question|Replace entry 0 (id 0001, 300 bytes) with notes.txt (100 bytes)?\n\nThe item becomes 200 "
                 "bytes shorter"),
             script.shown[0].c_str());
    // "[x]" marks the Keep a backup box as ticked when the question is asked.
    QVERIFY(script.shown[0].ends_with("|[x] Keep a backup"));
    QCOMPARE(omf::testing::ReadFileBytes(dir / "c.omf"), before);
    QVERIFY(!omf::testing::FileExists(dir / "c.omf.bak"));

    // Yes with the backup: the old container is kept beside it.
    script.yes = true;
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier);
    // Once the replace is done, row 0's size cell reads "100": at this size there is no KiB part,
    // unlike "70000 (68.4 KiB)". The test waits up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->index(0, 4).data().toString(), QString("100"), 10000);
    // The .bak file holds the container exactly as it was before the replace.
    QCOMPARE(omf::testing::ReadFileBytes(dir / "c.omf.bak"), before);
    QVERIFY(StatusText(b).contains("Backed up"));
    b->close();
    // A retry is used because the window need not be deleted at the moment close returns.
    QTRY_VERIFY(alive.isNull());
  }

  // Return on any question answers No: nothing is written, created or
  // taken back by a key pressed for something else.
  void EveryQuestionDefaultsToNo() {
    omf::testing::TempDir dir;
    // These are the real Qt dialogs, not the scripted ones, so the default buttons are those of
    // actual message boxes.
    auto dialogs = omf::gui::MakeQtDialogs();
    std::vector<QString> defaults;  // the text of each box's default button
    // Each box blocks the call that shows it until it is answered, so the timer is queued first
    // and fires while the box is up. It records the default button's text, then presses Return.
    const auto press_return_on_next_box = [&] {
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // If no modal box is up when the timer fires, nothing is recorded, and the count of three
        // at the end fails.
        if (box == nullptr) return;
        defaults.push_back(box->defaultButton() ? box->defaultButton()->text() : QString());
        QTest::keyClick(box, Qt::Key_Return);
      });
    };
    press_return_on_next_box();
    QVERIFY(!dialogs->YesNo(nullptr, "Write into / ?", "q"));
    // checked starts true, so only the button pressed decides the result.
    bool checked = true;
    press_return_on_next_box();
    QVERIFY(!dialogs->YesNoWithCheck(nullptr, "Replace?", "q", "Keep a backup", checked));
    // "Create it?" of Select Directory: the folder is not made.
    omf::gui::FolderDialog folder(nullptr, QString::fromStdString(dir.path()));
    folder.findChild<QLineEdit*>("FolderPath")->setText(QString::fromStdString(dir / "new"));
    // Here the dialog's own confirm_create is used, not a lambda, so the real "Create it?" box
    // gets the Return.
    press_return_on_next_box();
    folder.accept();
    QCOMPARE(folder.result(), 0);
    QVERIFY(!std::filesystem::exists(dir / "new"));
    // The text of No is taken from a fresh QMessageBox, so the comparison holds in any language or
    // style.
    const QString no = QMessageBox(QMessageBox::Question, "", "", QMessageBox::No).button(QMessageBox::No)->text();
    // Exactly three boxes appeared, and each one's default was No.
    QCOMPARE(defaults, std::vector<QString>(3, no));
  }

  void FolderDialogTakesTypingInItsField() {
    omf::testing::TempDir dir;
    std::filesystem::create_directories(dir / "start/inner");
    omf::testing::WriteFileText(dir / "file.txt", "x");
    const QString start = QString::fromStdString(dir / "start");
    omf::gui::FolderDialog dialog(nullptr, start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* field = dialog.findChild<QLineEdit*>("FolderPath");
    // The path field has the focus as soon as the dialog opens.
    QCOMPARE(QApplication::focusWidget(), field);
    // The tree opens at the starting folder.
    auto* tree = dialog.findChild<QTreeView*>();
    // The tree's model is used as a QFileSystemModel to turn its current index back into a path.
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    // The model gives paths with '/', so they are converted to native separators before being
    // compared with start.
    QCOMPARE(QDir::toNativeSeparators(model->filePath(tree->currentIndex())), start);
    // The parent of the starting folder is expanded, so the starting folder is visible.
    QVERIFY(tree->isExpanded(tree->currentIndex().parent()));

    // What is typed goes into the field, in place of the starting folder; a
    // typed "/" does not pick the root in the tree.
    const QString typed = QString::fromStdString(dir / "out");
    // The keys go to whatever has the focus, which must be the field.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(field->text(), typed);
    // Typing does not move the tree's current folder away from start.
    QCOMPARE(QDir::toNativeSeparators(model->filePath(tree->currentIndex())), start);

    // A file's path: the dialog stays open and says why.
    field->setText(QString::fromStdString(dir / "file.txt"));
    // confirm_create answers Yes, so the refusal must come from the file check and not from a No.
    dialog.confirm_create = [](const QString&) { return true; };
    // Return in the field tries to accept the dialog.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.findChild<QLabel*>("FolderProblem")->text(),
             QString::fromStdString(dir / "file.txt") + " is a file, not a folder: type the folder to write into.");
    field->setText(typed);
    QTest::keyClick(field, Qt::Key_Return);
    // dir/out does not exist yet; with Yes it is created and the dialog closes as accepted.
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(std::filesystem::is_directory(typed.toStdString()));
  }

  void TheFilterTakesHiddenRowsOutOfTheSelectionUntilTheyAreShown() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer(
        {{1, 25, omf::testing::PatternBytes(30, 1)}, {2, 25, omf::testing::PatternBytes(40, 2)}})
        .image.WriteTo(dir / "c.omf");
    DialogScript script;
    auto* b = ShowBrowser(dir / "c.omf", script, 2);
    QVERIFY(b != nullptr);
    auto* table = b->findChild<QTableView*>("Items");
    // Row 1 holds the entry with id 0002.
    table->selectRow(1);
    using omf::app::BrowserAction;
    // The test waits until the selection has reached the browser, shown by Replace turning on.
    QTRY_VERIFY(b->ActionFor(BrowserAction::kReplaceItem)->isEnabled());
    auto* filter = b->findChild<QLineEdit*>("Filter");
    // "77" is in no id and no type, so every row is hidden.
    filter->setText("77");  // no row
    QCOMPARE(table->model()->rowCount(), 0);
    for (auto action : {BrowserAction::kExtractSelected, BrowserAction::kCopyId}) {
      QVERIFY(!b->ActionFor(action)->isEnabled());
    }
    // Ctrl+R with no row says why it does nothing.
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(StatusText(b), QString("Replace item: select the entry whose item is to be replaced first."));
    // The controller's selection is empty while the selected row is hidden.
    QVERIFY(b->Controller().Selection().empty());
    QApplication::clipboard()->setText("before");
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // The clipboard still reads "before", so Ctrl+C copied nothing.
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    // Shown again, the row is selected again.
    filter->clear();
    QCOMPARE(table->selectionModel()->selectedRows().size(), qsizetype{1});
    // Controller().Selection() holds the entry number 1, the second entry built.
    QCOMPARE(b->Controller().Selection(), std::vector<std::uint32_t>{1});
    // A filter that shows one of two selected rows: the actions take that
    // one; typed on and taken back key by key, the filter gives both back.
    table->selectAll();
    filter->setFocus();
    // Only 0002 stays visible: "2" is not taken to match type 25, so entry 0 drops out of the
    // selection.
    QTest::keyClicks(filter, "2");
    QCOMPARE(b->Controller().Selection(), std::vector<std::uint32_t>{1});
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("0002"));
    filter->setFocus();
    QTest::keyClicks(filter, "7");  // "27": no row
    QVERIFY(b->Controller().Selection().empty());
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClick(filter, Qt::Key_Backspace);
    // Two backspaces empty the filter again, and both entries are selected once more.
    QCOMPARE(b->Controller().Selection(), (std::vector<std::uint32_t>{0, 1}));
    // A row picked while others are hidden: the hidden ones stay selected
    // for when they are shown again.
    filter->setText("2");
    // With filter "2", table row 0 is entry 1; entry 0, hidden, keeps its place in the selection.
    table->selectRow(0);
    filter->clear();
    QCOMPARE(b->Controller().Selection(), (std::vector<std::uint32_t>{0, 1}));
    b->close();
  }

  void ClosingDuringAnExtractionAsksAndStopsCleanly() {
    omf::testing::TempDir dir;
    // 48 << 20 is 48 MiB, so the extraction is still running when the close or quit is asked for.
    const auto big = omf::testing::PatternBytes(48 << 20, 1);
    // Blocks of 65536 bytes.
    omf::testing::BuildContainer({{1, 25, big}, {2, 25, omf::testing::PatternBytes(10, 2)}}, {.block_size = 65536})
        .image.WriteTo(dir / "c.omf");
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The first pass closes the browser with Ctrl+W, and the second quits the whole program with
    // Exit.
    for (bool quit : {false, true}) {
      const std::string out = dir / (quit ? "out2" : "out1");
      std::filesystem::create_directories(out);
      script.shown.clear();
      // Each pass gets a fresh folder answer for the extraction and an empty record of shown
      // boxes.
      script.folders.push_back(QString::fromStdString(out));
      // A QPointer is used to see when the browser has been deleted.
      QPointer<BrowserWindow> b = w.OpenBrowser(QString::fromStdString(dir / "c.omf"));
      QVERIFY(QTest::qWaitForWindowActive(b));
      auto* table = b->findChild<QTableView*>("Items");
      QTRY_COMPARE(table->model()->rowCount(), 2);
      table->selectAll();
      // Ctrl+E extracts the selected rows into the scripted folder.
      QTest::keyClick(table, Qt::Key_E, Qt::ControlModifier);
      QVERIFY(b->ActionFor(omf::app::BrowserAction::kStop)->isEnabled());  // extracting
      if (quit) {
        w.ButtonFor(Button::kExit)->click();  // Exit, Ctrl+Q
      } else {
        QTest::keyClick(table, Qt::Key_W, Qt::ControlModifier);
      }
      // Exactly one question is asked before anything closes.
      QCOMPARE(script.shown.size(), std::size_t{1});
      QCOMPARE(QString::fromStdString(script.shown[0]),
               QString("question|The item browser is not done: Extracting c.omf\u2026\n\n") +
                   (quit ? "Stop it and quit?" : "Stop it and close the item browser?"));
      QVERIFY(!b.isNull() && b->isVisible());  // it waits for the task
      // The window goes within 10 s, once its task has stopped.
      QTRY_VERIFY_WITH_TIMEOUT(b.isNull(), 10000);
      // No file cut short is left: each item file is whole.
      for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const auto name = entry.path().filename().string();
        // Any 0001.dat left must be the full 48 MiB and any 0002.dat the full 10 bytes; a file
        // that is absent passes.
        if (name == "0001.dat") QCOMPARE(std::filesystem::file_size(entry.path()), big.size());
        if (name == "0002.dat") QCOMPARE(std::filesystem::file_size(entry.path()), std::uintmax_t{10});
      }
      if (quit) {
        QTRY_VERIFY(!w.isVisible());  // the quit went on once the browser had closed
      } else {
        // The main window says how the task ended.
        const QString results = w.findChild<QTextEdit*>("Results")->toPlainText();
        // Both "Stopped" and a finished extraction are accepted, since the stop may arrive after
        // both items are written.
        QVERIFY2(results.startsWith("Item browser on c.omf: Stopped: ") ||
                     results.startsWith("Item browser on c.omf: Extracted 2 item files"),
                 qPrintable(results));
      }
    }
  }

  // ---- Told, not hidden ----

  void AFailedRunSaysWhatResultLogHolds() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "a.omf");
    // The same damaged image as in the browser test, saved as loop.omf.
    auto bad = omf::testing::BuildContainer({{4, 2, omf::testing::PatternBytes(5, 3)}});
    bad.image.Put32(4, 12);
    bad.image.WriteTo(dir / "loop.omf");
    std::filesystem::create_directories(dir / "out");
    DialogScript script;
    // a.omf comes first, so it is done before loop.omf fails.
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf"), QString::fromStdString(dir / "loop.omf")}});
    script.folders.push_back(QString::fromStdString(dir / "out"));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 10000);
    // The failure comes as an error box whose text starts with the corrupt container's path.
    QVERIFY(script.shown[0].starts_with("error|Corrupt container " + (dir / "loop.omf")));
    const QString results = w.findChild<QTextEdit*>("Results")->toPlainText();
    QVERIFY2(results.endsWith("\nresult.log lists a.omf, completed before loop.omf failed; loop.omf is left out of it, "
                              "since its extraction did not complete."),
             qPrintable(results));
    QVERIFY(omf::testing::ReadFileText(dir / "out/result.log").find("a.omf") != std::string::npos);
    // result.log names a.omf and does not name loop.omf.
    QVERIFY(omf::testing::ReadFileText(dir / "out/result.log").find("loop.omf") == std::string::npos);
    // After the failure the phase text and the Extracted label are empty and the bar is back at 0.
    QCOMPARE(w.findChild<QLabel*>("CurrentMessage")->text(), QString());
    QCOMPARE(w.findChild<QLabel*>("Extracted")->text(), QString());
    QCOMPARE(w.findChild<QProgressBar*>("Progress")->value(), 0);
  }

  void AReplayCountsUnchangedItemsApart() {
    omf::testing::TempDir dir;
    // Four items of 30 bytes each, of types 25, 25, 90 and 2.
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)},
                                  {2, 25, omf::testing::PatternBytes(30, 2)},
                                  {3, 90, omf::testing::PatternBytes(30, 3)},
                                  {4, 2, omf::testing::PatternBytes(30, 4)}})
        .image.WriteTo(dir / "c.omf");
    std::filesystem::create_directories(dir / "out");
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "c.omf")}});
    script.folders.push_back(QString::fromStdString(dir / "out"));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 10000);
    // 0002.dat is overwritten with 20 different bytes, so item 2 no longer matches the container.
    omf::testing::WriteFileBytes(dir / "out/0002.dat", omf::testing::PatternBytes(20, 7));
    script.shown.clear();
    // The second Add takes result.log with filter 3, and output goes to the same folder.
    script.inputs.push_back({3, {QString::fromStdString(dir / "out/result.log")}});
    script.folders.push_back(QString::fromStdString(dir / "out"));
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 10000);
    // Item 2 is replaced, items 1 and 3 are unchanged, and item 4, of type 2, is passed over: 1 +
    // 2 + 1 = 4 items.
    QCOMPARE(w.findChild<QTextEdit*>("Results")->toPlainText(),
             QString("c.omf: 1 item replaced in place, 2 unchanged, 1 item of type 2 passed over"));
  }

  void AFailedAddLeavesTheListAsItWas() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "a.omf");
    // A project list that cannot be read: a folder at its name (a FIFO
    // there, where the system has them, is refused the same way).
    std::string reason;
    // A folder named x.lst takes the place of a project list, so opening it as a file fails.
    QVERIFY(omf::CreateFolders(dir / "x.lst", reason));
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf")}});
    // The second Add returns filter 2 with that folder.
    script.inputs.push_back({2, {QString::fromStdString(dir / "x.lst")}});
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QCOMPARE(script.shown.size(), std::size_t{1});
    // One error box appears, naming the path that could not be opened.
    QVERIFY(script.shown[0].starts_with("error|Cannot open file " + (dir / "x.lst")));
    auto* list = w.findChild<QListWidget*>("LogList");
    QCOMPARE(list->count(), 1);
    // The list still holds only a.omf from the first Add.
    QCOMPARE(list->item(0)->text(), QString::fromStdString(dir / "a.omf"));
    for (Button button : {Button::kProcess, Button::kRemLog, Button::kSaveList, Button::kClearAll}) {
      QVERIFY(w.ButtonFor(button)->isEnabled());
    }
    // The input kind is still the one set by the first Add.
    QCOMPARE(w.State().input_kind, omf::app::InputKind::kContainers);
  }

  // ---- Nothing stale ----

  void AnIdleBrowserReadsAChangedContainerAgain() {
#ifdef _WIN32
    QSKIP("under Wine the file watcher does not report the change");
#endif
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "c.omf");
    DialogScript script;
    // ShowBrowser returns only once the table holds 1 row.
    auto* b = ShowBrowser(dir / "c.omf", script, 1);
    QVERIFY(b != nullptr);
    auto* table = b->findChild<QTableView*>("Items");
    // Row 0 is previewed on its own, with no selection made by the test.
    QTRY_VERIFY(b->findChild<QLabel*>("PreviewTitle")->text().startsWith("Entry 0"));
    QTest::qWait(100);  // the preview's first page is read
    // Another program writes it: the browser notices without being asked.
    omf::testing::BuildContainer({{7, 25, omf::testing::PatternBytes(12, 1)}, {8, 19, {}}})
        .image.WriteTo(dir / "c.omf");
    // The file watcher has up to 10 s to notice.
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 2, 10000);
    // The first row now shows id 0007, from the new directory.
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("0007"));
    QVERIFY2(StatusText(b).startsWith(
                 "The container has changed since it was read; its directory was read again. 2 entries"),
             qPrintable(StatusText(b)));
    b->close();
  }

  void TheUpperBarMovesInsideALargeItem() {
    omf::testing::TempDir dir;
    // One item of 40 MiB in 64 KiB blocks.
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(40 << 20, 1)}}, {.block_size = 65536})
        .image.WriteTo(dir / "big.omf");
    std::filesystem::create_directories(dir / "out");
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "big.omf")}});
    script.folders.push_back(QString::fromStdString(dir / "out"));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    std::vector<int> seen;
    auto* progress = w.findChild<QProgressBar*>("Progress");
    // Every value the upper bar takes during the run is recorded.
    connect(progress, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 20000);
    // 16 and 32 of the 40 MiB of its one item, before the item is done.
    QVERIFY(std::find(seen.begin(), seen.end(), 40) != seen.end());
    QVERIFY(std::find(seen.begin(), seen.end(), 80) != seen.end());
  }

  // ---- Small ----

  void RowsCanBeDraggedOutOfTheBrowser() {
#ifdef _WIN32
    QSKIP("a drag on Windows runs OLE's own modal loop, which only a real mouse ends");
#endif
    omf::testing::TempDir dir;
    omf::testing::BuildContainer(
        {{1, 25, omf::testing::PatternBytes(30, 1)}, {2, 25, omf::testing::PatternBytes(40, 2)}})
        .image.WriteTo(dir / "c.omf");
    DialogScript script;
    auto* b = ShowBrowser(dir / "c.omf", script, 2);
    QVERIFY(b != nullptr);
    auto* table = b->findChild<QTableView*>("Items");
    // Rows must be drag-enabled in the model for a drag to start.
    QVERIFY(table->model()->flags(table->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
    table->selectRow(1);
    // The drag starts from the centre of row 1's id cell.
    const QPoint at = table->visualRect(table->model()->index(1, 1)).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
    // The mouse moves in 5-pixel steps out to 40, past the distance that starts a drag.
    for (int dx = 5; dx <= 40; dx += 5) QTest::mouseMove(table->viewport(), at + QPoint(dx, 0));
    // LastDrag lists the files the drag offered: one file for the one row.
    QTRY_COMPARE_WITH_TIMEOUT(b->LastDrag().size(), qsizetype{1}, 10000);
    QVERIFY(b->LastDrag().front().endsWith("/0002.dat"));
    // The dragged file holds the item's 40 bytes.
    QCOMPARE(omf::testing::ReadFileBytes(b->LastDrag().front().toStdString()), omf::testing::PatternBytes(40, 2));
    // The release ends the drag.
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at + QPoint(40, 0));
    b->close();
  }

  void SmallThings() {
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A long phase text is cut in its middle, whole in the tooltip.
    const std::string name = "a-container-with-a-very-long-name-that-does-not-fit-" + std::string(80, 'x') + "-end.omf";
    w.SetCurrentMessage("Extracting " + name + "\u2026");
    auto* label = w.findChild<QLabel*>("CurrentMessage");
    QVERIFY(label->text().startsWith("Extracting a-container"));
    // Both ends of the text survive the cut, including its trailing ellipsis.
    QVERIFY(label->text().endsWith("-end.omf\u2026"));
    QVERIFY(label->text().contains(QChar(0x2026)));
    // The text shown is shorter than the name alone, so something was cut.
    QVERIFY(label->text().size() < static_cast<qsizetype>(name.size()));
    QCOMPARE(label->toolTip(), QString::fromStdString("Extracting " + name + "\u2026"));
    // The label stays narrower than the window, so a long text does not widen it.
    QVERIFY(label->width() < w.width());

    // The browser opens over the main window; the Text tab stays chosen.
    omf::testing::TempDir dir;
    // Two text items of type 2, so both have a Text tab.
    const std::string one = "first text\n", two = "second text\n";
    omf::testing::BuildContainer(
        {{1, 2, omf::testing::Bytes(one.begin(), one.end())}, {2, 2, omf::testing::Bytes(two.begin(), two.end())}})
        .image.WriteTo(dir / "t.omf");
    BrowserWindow* b = w.OpenBrowser(QString::fromStdString(dir / "t.omf"));
    QVERIFY(QTest::qWaitForWindowExposed(b));
    // The two windows' centres lie within 4 pixels of each other, counting x and y together.
    QVERIFY((b->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() < 4);
    auto* table = b->findChild<QTableView*>("Items");
    QTRY_COMPARE(table->model()->rowCount(), 2);
    table->setFocus();
    table->selectRow(0);
    auto* tabs = b->findChild<QTabWidget*>("Preview");
    QTRY_VERIFY(tabs->isTabEnabled(1));
    // Ctrl+2 picks the Text tab, index 1.
    QTest::keyClick(table, Qt::Key_2, Qt::ControlModifier);  // View > Text
    QCOMPARE(tabs->currentIndex(), 1);
    table->setFocus();
    // Down moves to row 1; the Text tab stays chosen and now shows the second text.
    QTest::keyClick(table, Qt::Key_Down);
    QTRY_COMPARE(b->findChild<QPlainTextEdit*>("TextPreview")->toPlainText(), QString::fromStdString(two));
    QCOMPARE(tabs->currentIndex(), 1);
    b->close();
  }

  // Two files in one long folder can be told apart: the list cuts paths in
  // their middle, with no horizontal scroll bar, and the tooltip has the
  // whole path; so does the browser's status line.
  void LongPathsKeepTheirEnds() {
    omf::testing::TempDir dir;
    // Two folder levels of 60 characters each make the path wider than the list.
    const std::string folder = dir / (std::string(60, 'f') + "/" + std::string(60, 'g'));
    std::filesystem::create_directories(folder);
    for (const char* name : {"first.omf", "second.omf"}) {
      omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(folder + "/" + name);
    }
    DialogScript script;
    script.inputs.push_back(
        {1, {QString::fromStdString(folder + "/first.omf"), QString::fromStdString(folder + "/second.omf")}});
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    auto* list = w.findChild<QListWidget*>("LogList");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);

    // The maximum is 0, so there is no horizontal scrolling.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    for (int row = 0; row < 2; ++row) {
      QListWidgetItem* item = list->item(row);
      // The tooltip holds the whole path, the same as the item's text.
      QCOMPARE(item->toolTip(), item->text());
      QVERIFY(list->visualItemRect(item).width() <= list->viewport()->width());
      // The full text is wider than the viewport, so a row that fits must have been cut.
      QVERIFY(list->fontMetrics().horizontalAdvance(item->text()) > list->viewport()->width());  // so it is cut
    }

    BrowserWindow* b = w.OpenBrowser(QString::fromStdString(folder + "/first.omf"));
    QVERIFY(QTest::qWaitForWindowExposed(b));
    QTRY_COMPARE(b->findChild<QTableView*>("Items")->model()->rowCount(), 1);
    // The test waits for Stop to turn off, so nothing is running, before it sets the status line.
    QTRY_VERIFY(!b->ActionFor(omf::app::BrowserAction::kStop)->isEnabled());
    auto* status = b->findChild<QLabel*>("Status");
    const QString text = "Extracted 1 item file into " + QString::fromStdString(folder) + "/out";
    b->SetStatus(text.toStdString());
    // The status line is cut in the middle too: its start and its "/out" end both stay.
    QVERIFY(status->text().contains(QChar(0x2026)));
    QVERIFY(status->text().startsWith("Extracted 1 item file into "));
    QVERIFY(status->text().endsWith("/out"));
    // The tooltip keeps the whole status text.
    QCOMPARE(status->toolTip(), text);
    b->close();
  }

  // Every window lies on the screen, all of it; browsers opened together
  // cascade.
  void WindowsStayOnTheScreenAndCascade() {
    const QRect screen(0, 0, 1000, 800);
    // (500,500) with 820x600 would end at 1320x1100; it moves back to x = 1000 - 820 = 180 and y =
    // 800 - 600 = 200. A frame larger than the screen shrinks to 1000x800 at 0,0.
    const std::pair<QRect, QRect> cases[] = {
        {QRect(-65, -18, 820, 600), QRect(0, 0, 820, 600)},      // off the top left
        {QRect(500, 500, 820, 600), QRect(180, 200, 820, 600)},  // off the bottom right
        {QRect(0, 50, 1230, 900), QRect(0, 0, 1000, 800)},       // larger than the screen
        {QRect(10, 20, 300, 200), QRect(10, 20, 300, 200)}};     // inside already
    for (const auto& [frame, kept] : cases) QCOMPARE(omf::gui::KeepInside(frame, screen), kept);
    // The first frame has no earlier frames to avoid, uses the screen's centre, and cascades in
    // steps of 30.
    const QRect first = omf::gui::CascadedFrame(QRect(0, 0, 400, 300), screen.center(), {}, screen, 30);
    const QRect second = omf::gui::CascadedFrame(QRect(0, 0, 400, 300), screen.center(), {first.topLeft()}, screen, 30);
    // Given the first frame's corner, the second frame moves on by one step, 30 pixels each way.
    QCOMPARE(second.topLeft(), first.topLeft() + QPoint(30, 30));

    // A log naming two containers, from a main window at the screen's top
    // left: two browsers, each wholly on the screen, not one on the other.
    omf::testing::TempDir dir;
    for (const char* name : {"c1.omf", "c2.omf"}) {
      omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / name);
    }
    omf::testing::WriteFileText(dir / "two.log",
                                "#Format: OMF\r\n#Source: c1.omf\r\nNULL\r\n#Source: c2.omf\r\nNULL\r\n");
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The main window is put at the top left of the available area, the corner where browsers
    // placed over it could most easily spill off the screen.
    w.move(w.screen()->availableGeometry().topLeft());
    w.Start(omf::app::ParseStartupArguments({"two.log"}, dir.path()));
    // ShowStatus returns the browsers it opened: two, one for each #Source in the log.
    const std::vector<BrowserWindow*> browsers = w.ShowStatus(0);
    QCOMPARE(browsers.size(), std::size_t{2});
    const QRect available = w.screen()->availableGeometry();
    for (BrowserWindow* b : browsers) {
      QVERIFY(QTest::qWaitForWindowExposed(b));
      QVERIFY2(available.contains(b->frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                      .arg(b->frameGeometry().x())
                                                                      .arg(b->frameGeometry().y())
                                                                      .arg(b->frameGeometry().width())
                                                                      .arg(b->frameGeometry().height())));
    }
    // The two frames do not share a top-left corner.
    QVERIFY(browsers[0]->frameGeometry().topLeft() != browsers[1]->frameGeometry().topLeft());
    // These browsers are deleted here, at the end of the test.
    for (BrowserWindow* b : browsers) delete b;
  }

  void ALogFileShowsTheStatusOfItsContainersEntries() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer(
        {{1, 25, omf::testing::PatternBytes(300, 1)}, {2, 25, omf::testing::PatternBytes(40, 2)}})
        .image.WriteTo(dir / "c.omf");
    omf::testing::WriteFileBytes(dir / "0001.dat", omf::testing::PatternBytes(300, 1));  // as extracted
    omf::testing::WriteFileBytes(dir / "0002.dat", omf::testing::PatternBytes(40, 9));   // edited
    // Relative paths: taken from the log file's folder.
    omf::testing::WriteFileText(dir / "result.log", "#Format: OMF\r\n#Source: c.omf\r\n0001.dat\r\n0002.dat\r\n");
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    w.Start(omf::app::ParseStartupArguments({"result.log"}, dir.path()));
    // A .log given at start makes the input a list of logs.
    QCOMPARE(w.State().input_kind, omf::app::InputKind::kManifests);
    const std::vector<BrowserWindow*> browsers = w.ShowStatus(0);
    QCOMPARE(browsers.size(), std::size_t{1});
    auto* table = browsers.front()->findChild<QTableView*>("Items");
    const int status = static_cast<int>(omf::app::BrowserColumn::kStatus);
    QVERIFY(!table->isColumnHidden(status));
    QCOMPARE(table->model()->headerData(status, Qt::Horizontal).toString(), QString("Status"));
    // The edited 0002.dat is reported as going back in place; 0001.dat matches the item and is
    // reported as unchanged.
    QTRY_COMPARE(table->model()->index(1, status).data().toString(), QString("edited, goes back in place"));
    QCOMPARE(table->model()->index(0, status).data().toString(), QString("unchanged"));
    // The status text is aligned to the left.
    QVERIFY(table->model()->index(0, status).data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);
    // The columns fill the table's width, also once the window is wider.
    for (BrowserWindow* b : {browsers.front(), w.OpenBrowser(QString::fromStdString(dir / "c.omf"))}) {
      auto* items = b->findChild<QTableView*>("Items");
      QTRY_COMPARE(items->model()->rowCount(), 2);
      for (int width : {900, 1300}) {
        b->resize(width, b->height());
        // At both 900 and 1300 pixels, the columns fill the viewport exactly, once the resize has
        // been laid out.
        QTRY_COMPARE(items->horizontalHeader()->length(), items->viewport()->width());
      }
    }
    // The browser from ShowStatus is deleted here.
    delete browsers.front();
  }

 private:
  // The folder holding the settings for the whole test case; it is removed when the test object
  // goes.
  QTemporaryDir settings_;

  // The whole text of a browser's status line (a long one is shown cut).
  static QString StatusText(BrowserWindow* b) { return b->findChild<omf::gui::ElidingLabel*>("Status")->FullText(); }

  // An item browser shown on `container` whose table has filled with
  // `rows` rows; null when it did not get there.
  static BrowserWindow* ShowBrowser(const std::string& container, DialogScript& script, int rows) {
    // The window is made with new and no parent; each caller closes it when done.
    auto* b = new BrowserWindow(QString::fromStdString(container), std::make_shared<ScriptedDialogs>(script));
    b->show();
    if (!QTest::qWaitForWindowActive(b)) return nullptr;
    auto* table = b->findChild<QTableView*>("Items");
    // The table has 5 s to reach the wanted row count; otherwise the result is null and the
    // caller's QVERIFY fails.
    if (!QTest::qWaitFor([&] { return table->model()->rowCount() == rows; }, 5000)) return nullptr;
    return b;
  }
};

// QTEST_MAIN makes the application and runs each private slot in turn, initTestCase first.
QTEST_MAIN(GuiTest)
#include "gui_test.moc"
