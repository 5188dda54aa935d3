// Saves pictures of the windows for the README: the main window with a
// small input list after a run, and the item browser over a container with
// one of its items previewed.
//   gui_screenshot OUT.png [BROWSER.png]   (the browser: browser.png beside OUT.png unless named)
// Run it under a real X server, e.g. xvfb-run.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "gui/browser_window.h"
#include "gui/main_window.h"
#include "support/container_builder.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

// Exits with 2 when no output path is given, with 1 when a window is not shown, a wait runs out or
// a save fails, and with 0 only when both pictures are saved.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // Without a second argument the browser picture goes beside the first one: /tmp/shots/main.png
  // gives /tmp/shots/browser.png.
  const QString browser_out = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
                                       : QFileInfo(out).dir().filePath("browser.png");
  omf::testing::TempDir dir;
  QStringList files;
  for (const char* name : {"scene.omf", "level01.omf", "level02.omf"}) {
    std::vector<omf::testing::TestItem> items;
    for (std::uint32_t i = 0; i < 40; ++i) {
      // The types cycle by i mod 3: i=0 gives 19, i=1 gives 2, i=2 gives 25, i=3 gives 19 again.
      const std::uint32_t type = i % 3 == 0 ? 19u : (i % 3 == 1 ? 2u : 25u);
      // Ids step by 7 from 0x100, so entry 1 has 0x107. Sizes grow by 1500 from 3000, so entry 39
      // holds 3000 + 39*1500 = 61500 bytes.
      items.push_back({0x100 + i * 7, type, omf::testing::PatternBytes(3000 + i * 1500, i)});
    }
    const std::string note = "material \"stone\" {\n  albedo 0.62 0.60 0.55\n  roughness 0.8\n}\n";
    // Entry 4 is of type 2 (4 mod 3 is 1), and it is given readable text in place of pattern
    // bytes.
    items[4].data.assign(note.begin(), note.end());
    omf::testing::BuildContainer(items, {.block_size = 4096, .scatter = true}).image.WriteTo(dir / name);
    files << QString::fromStdString(dir / name);
  }
  std::filesystem::create_directories(dir / "out");
  omf::testing::DialogScript script;
  script.inputs.push_back({1, files});
  script.folders.push_back(QString::fromStdString(dir / "out"));
  omf::gui::MainWindow window(std::make_unique<omf::testing::ScriptedDialogs>(script));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.ButtonFor(omf::app::Button::kAddLog)->click();
  window.ButtonFor(omf::app::Button::kProcess)->click();
  // The script records each message box, and the run's end shows one; the wait gives up after 10
  // s.
  if (!QTest::qWaitFor([&] { return !script.shown.empty(); }, 10000)) return 1;
  window.findChild<QListWidget*>("LogList")->setCurrentRow(0);
  QTest::qWait(200);
  if (!window.grab().save(out)) return 1;

  omf::gui::BrowserWindow* browser = window.OpenBrowser(files.front());
  browser->resize(860, 620);
  if (!QTest::qWaitForWindowExposed(browser)) return 1;
  auto* table = browser->findChild<QTableView*>("Items");
  // The table fills after the window is up, so the grab waits for all 40 entries.
  if (!QTest::qWaitFor([&] { return table->model()->rowCount() == 40; }, 10000)) return 1;
  table->selectRow(5);
  auto* title = browser->findChild<QLabel*>("PreviewTitle");
  // The title naming Entry 5 shows that the preview of the selected row has loaded.
  if (!QTest::qWaitFor([&] { return title->text().startsWith("Entry 5"); }, 10000)) return 1;
  QTest::qWait(300);
  return browser->grab().save(browser_out) ? 0 : 1;
}
