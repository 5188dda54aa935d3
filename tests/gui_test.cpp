// The real windows, offscreen: controls, captions, initial states,
// keyboard access, a whole Add -> Process -> result.log path with the
// dialogs answered here, and the item browser over a container.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "gui/browser_window.h"
#include "gui/folder_dialog.h"
#include "gui/main_window.h"
#include "platform/paths.h"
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
  void ControlsCaptionsAndInitialStates() {
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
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
    int x = -1;
    for (const char* name : order) {
      auto* b = w.findChild<QAbstractButton*>(name);
      QVERIFY2(b != nullptr, name);
      QVERIFY(b->text().isEmpty() && !b->icon().isNull());
      QVERIFY2(b->x() > x, name);
      if (x >= 0) QCOMPARE(b->x() - x, 23);
      x = b->x();
    }
    // Only Add and Exit on.
    const std::pair<Button, bool> states[] = {
        {Button::kAddLog, true},   {Button::kSaveList, false}, {Button::kRemLog, false}, {Button::kClearAll, false},
        {Button::kProcess, false}, {Button::kExit, true},      {Button::kStop, false},   {Button::kSaveLog, false}};
    for (auto [button, on] : states) QCOMPARE(w.ButtonFor(button)->isEnabled(), on);

    // The labels, buttons and bars of the Process panel lie inside its
    // frame, below the caption.
    auto* group = w.findChild<QGroupBox*>("GroupBox1");
    for (const char* name : {"CurrentMessage", "Extracted", "SaveLog", "Stop", "Progress", "Total"}) {
      auto* child = group->findChild<QWidget*>(name);
      QVERIFY2(child != nullptr, name);
      QVERIFY2(child->geometry().top() >= group->fontMetrics().height(), name);
      QVERIFY2(group->rect().contains(child->geometry()), name);
    }
    // Save results and Stop look like buttons.
    for (const char* name : {"SaveLog", "Stop"}) QVERIFY2(!w.findChild<QPushButton*>(name)->isFlat(), name);
  }

  void KeyboardReachesEveryCommand() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(30, 1)}}).image.WriteTo(dir / "a.omf");
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf"), QString::fromStdString(dir / "a.omf")}});
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Every command button takes the focus and names its command and key.
    const std::pair<Button, const char*> keys[] = {
        {Button::kAddLog, "Ctrl+O"},           {Button::kSaveList, "Ctrl+S"},     {Button::kRemLog, "Del"},
        {Button::kClearAll, "Ctrl+Shift+Del"}, {Button::kProcess, "Ctrl+Return"}, {Button::kExit, "Ctrl+Q"}};
    for (auto [button, key] : keys) {
      QAbstractButton* b = w.ButtonFor(button);
      QVERIFY2(b->focusPolicy() & Qt::TabFocus, key);
      QVERIFY2(b->toolTip().endsWith(QString("(%1)").arg(key)), qPrintable(b->toolTip()));
      QVERIFY2(!b->accessibleName().isEmpty(), key);
    }
    for (Button button : {Button::kSaveLog, Button::kStop}) QVERIFY(w.ButtonFor(button)->focusPolicy() & Qt::TabFocus);

    auto* list = w.findChild<QListWidget*>("LogList");
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);  // Add
    QCOMPARE(list->count(), 2);
    auto* results = w.findChild<QTextEdit*>("Results");
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Return, Qt::ControlModifier);  // Process, even from the results pane
    QCOMPARE(script.shown, std::vector<std::string>{"Process status:|Operation complete!"});  // folder cancelled
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Delete);  // Remove
    QCOMPARE(list->count(), 1);
    QTest::keyClick(&w, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);  // Clear all
    QCOMPARE(list->count(), 0);
    QVERIFY(!w.ButtonFor(Button::kProcess)->isEnabled());

    // Tab leaves the results pane instead of typing a tab into it.
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Tab);
    QVERIFY(!results->hasFocus());
    QVERIFY(results->toPlainText().isEmpty());
  }

  void DropsAreReportedAndRefusedDuringARun() {
    DialogScript script;
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<QListWidget*>("LogList");
    auto* results = w.findChild<QTextEdit*>("Results");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/d/a.omf"), QUrl::fromLocalFile("/d/x.txt")});

    w.State().running = true;
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &refused);
    QVERIFY(!refused.isAccepted());
    QCOMPARE(results->toPlainText(), QString("Not added while a run is in progress: a.omf, x.txt"));
    QCOMPARE(list->count(), 0);

    w.State().running = false;
    results->clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QCOMPARE(list->count(), 1);
    QCOMPARE(results->toPlainText(), QString("Ignored, not a container: x.txt"));
  }

  void TheItemBrowserShowsAContainer() {
    omf::testing::TempDir dir;
    const std::string text = "Hello, browser\n";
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
    auto browsers = w.findChildren<BrowserWindow*>();
    QCOMPARE(browsers.size(), 1);
    BrowserWindow* b = browsers.front();
    QVERIFY(QTest::qWaitForWindowActive(b));
    auto* table = b->findChild<QTableView*>("Items");
    QTRY_COMPARE(table->model()->rowCount(), 4);
    QCOMPARE(b->windowTitle(), QString::fromStdString("scene.omf - " + dir.path() + " - Item browser"));
    QCOMPARE(QApplication::focusWidget(), table);  // the table has the focus first
    QCOMPARE(table->model()->index(3, 4).data().toString(), QString("70000 (68.4 KiB)"));

    // The filter matches ids and types; the headers sort by value.
    auto* filter = b->findChild<QLineEdit*>("Filter");
    QTest::keyClicks(filter, "1a");
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("001A"));
    filter->setText("25");
    QCOMPARE(table->model()->rowCount(), 2);
    filter->clear();
    table->sortByColumn(4, Qt::DescendingOrder);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("002B"));
    QCOMPARE(table->model()->index(3, 1).data().toString(), QString("0002"));

    // The selected row is previewed; text also as text.
    table->setFocus();
    table->selectRow(2);  // 001A after sorting by size: 3000, 70000 first
    QCOMPARE(table->model()->index(2, 1).data().toString(), QString("001A"));
    auto* tabs = b->findChild<QTabWidget*>("Preview");
    QTRY_VERIFY(tabs->isTabEnabled(1));
    QCOMPARE(b->findChild<QPlainTextEdit*>("TextPreview")->toPlainText(), QString::fromStdString(text));
    QTRY_COMPARE(b->findChild<QLabel*>("PreviewTitle")->text(), QString("Entry 2 (id 001A), type 2: 15 bytes"));

    // Sorting keeps the selection on its entry.
    table->sortByColumn(1, Qt::DescendingOrder);  // ids 002B 001A 0002 0001
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front().row(), 1);
    QCOMPARE(selected.front().siblingAtColumn(1).data().toString(), QString("001A"));

    // Copy id from the keyboard.
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("001A"));
    QVERIFY(b->ActionFor(omf::app::BrowserAction::kExtractSelected)->isEnabled());
    QVERIFY(!b->ActionFor(omf::app::BrowserAction::kStop)->isEnabled());
    for (auto* action : b->findChildren<QAction*>()) {
      if (!action->text().isEmpty() && !action->menu())
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
    }
    b->close();
  }

  void ACorruptContainerShowsItsMessageInTheBrowser() {
    omf::testing::TempDir dir;
    auto bad = omf::testing::BuildContainer({{4, 2, omf::testing::PatternBytes(5, 3)}});
    bad.image.Put32(4, 12);
    bad.image.WriteTo(dir / "bad.omf");
    DialogScript script;
    auto dialogs = std::make_shared<ScriptedDialogs>(script);
    auto* b = new BrowserWindow(QString::fromStdString(dir / "bad.omf"), dialogs);
    b->show();
    auto* failure = b->findChild<QLabel*>("Failure");
    QTRY_VERIFY(failure->isVisible());
    QVERIFY(
        failure->text().startsWith("Corrupt container " + QString::fromStdString(dir / "bad.omf") + ": BlockSize 12"));
    QVERIFY(script.shown.empty());
    b->close();  // deletes itself
  }

  void AddProcessWritesResultLog() {
    omf::testing::TempDir dir;
    omf::testing::BuildContainer({{1, 25, omf::testing::PatternBytes(3000, 1)}, {2, 19, {}}})
        .image.WriteTo(dir / "a.omf");
    std::filesystem::create_directories(dir / "out");
    DialogScript script;
    script.inputs.push_back({1, {QString::fromStdString(dir / "a.omf")}});
    script.folders.push_back(QString::fromStdString(dir / "out"));
    MainWindow w(std::make_unique<ScriptedDialogs>(script));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(w.ButtonFor(Button::kAddLog), Qt::LeftButton);
    QCOMPARE(w.findChild<QListWidget*>("LogList")->count(), 1);
    QVERIFY(w.ButtonFor(Button::kProcess)->isEnabled());

    QTest::mouseClick(w.ButtonFor(Button::kProcess), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!script.shown.empty(), 10000);
    QCOMPARE(script.shown.front(), std::string("Process status:|Operation complete!"));
    const std::string log = omf::testing::ReadFileText(dir / "out/result.log");
    QCOMPARE(log, "#Format: OMF\r\n#Source: " + (dir / "a.omf") + "\r\n" + omf::JoinPath(dir / "out", "0001.dat") +
                      "\r\nNULL\r\n");
    QVERIFY(w.ButtonFor(Button::kAddLog)->isEnabled());
    QVERIFY(w.ButtonFor(Button::kProcess)->isEnabled());
    QCOMPARE(w.findChild<QLabel*>("Extracted")->text(), QString());
    QVERIFY(w.findChild<QTextEdit*>("Results")->toPlainText().contains("Total 3000 bytes extracted."));
  }

  void FolderDialogOffersToCreateAMissingFolder() {
    omf::testing::TempDir dir;
    const QString missing = QString::fromStdString(dir / "new/nested");
    omf::gui::FolderDialog dialog(nullptr, QString::fromStdString(dir.path()));
    QCOMPARE(dialog.windowTitle(), QString("Select Directory"));
    dialog.findChild<QLineEdit*>("FolderPath")->setText(missing);
    QString asked;
    dialog.confirm_create = [&](const QString& q) {
      asked = q;
      return false;
    };
    dialog.accept();
    QCOMPARE(asked, QString("The specified directory does not exist. Create it?"));
    QCOMPARE(dialog.result(), 0);  // No keeps the dialog open
    QVERIFY(!std::filesystem::exists(missing.toStdString()));
    dialog.confirm_create = [](const QString&) { return true; };
    dialog.accept();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(std::filesystem::is_directory(missing.toStdString()));
    QCOMPARE(dialog.Folder(), missing);
  }
};

QTEST_MAIN(GuiTest)
#include "gui_test.moc"
