// How quickly the item browser shows a large container, and how long its
// window ever stays unresponsive.
//
//   browser_latency CONTAINER
//
// Opens the real browser window (any Qt platform; offscreen works) and,
// while a timer ticks every 10 ms, goes through: the check and the table;
// sorting by data size; filtering and clearing the filter; selecting the
// largest item; jumping its hexadecimal preview to the end and waiting for
// those lines. Prints the time from opening to the table, the part of it
// until the table was painted once the check was done, and for each step
// its time and the longest gap between two turns of the event loop.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "gui/browser_window.h"
#include "gui/hex_view.h"
#include "support/scripted_dialogs.h"

namespace {

class Watch {
 public:
  Watch() {
    clock_.start();
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
    ticker_.start();
  }
  qint64 Now() const { return clock_.elapsed(); }
  // Runs the event loop until `done` (checked every 5 ms); returns the
  // time it took. The longest gap between two ticks meanwhile is in
  // max_gap.
  qint64 Until(const std::function<bool()>& done, qint64 timeout_ms = 120000) {
    const qint64 start = Now();
    max_gap = 0;
    last_tick_ = Now();
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (done()) loop.quit();
      if (Now() - start > timeout_ms) {
        std::fprintf(stderr, "timed out\n");
        std::exit(1);
      }
    });
    check.start();
    if (!done()) loop.exec();
    Tick();
    return Now() - start;
  }
  qint64 max_gap = 0;

 private:
  void Tick() {
    const qint64 now = Now();
    max_gap = std::max(max_gap, now - last_tick_);
    last_tick_ = now;
  }
  QElapsedTimer clock_;
  QTimer ticker_;
  qint64 last_tick_ = 0;
};

// Notes when the check ends (the browser hides its progress bar as the
// window's thread takes up the finished check) and when the table is first
// painted after that.
class CheckEndWatch : public QObject {
 public:
  explicit CheckEndWatch(Watch& watch) : watch_(watch) {}
  qint64 check_done = -1;
  qint64 table_painted = -1;
  QObject* bar = nullptr;
  QObject* table = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar && event->type() == QEvent::Hide && check_done < 0) check_done = watch_.Now();
    if (watched == table && event->type() == QEvent::Paint && check_done >= 0 && table_painted < 0) {
      table_painted = watch_.Now();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Watch& watch_;
};

void Report(const char* step, qint64 ms, qint64 gap) {
  std::printf("%-34s %7lld ms   longest event-loop gap %4lld ms\n", step, static_cast<long long>(ms),
              static_cast<long long>(gap));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: browser_latency CONTAINER\n");
    return 2;
  }
  omf::testing::DialogScript script;
  Watch watch;
  auto* browser = new omf::gui::BrowserWindow(QString::fromLocal8Bit(argv[1]),
                                              std::make_shared<omf::testing::ScriptedDialogs>(script));
  browser->show();
  auto* table = browser->findChild<QTableView*>("Items");
  auto* status = browser->findChild<QLabel*>("Status");
  auto* filter = browser->findChild<QLineEdit*>("Filter");
  auto* hex = browser->findChild<omf::gui::HexView*>("HexPreview");
  auto* preview_title = browser->findChild<QLabel*>("PreviewTitle");
  QAbstractItemModel* model = table->model();
  CheckEndWatch check_end(watch);
  check_end.bar = browser->findChild<QWidget*>("Progress");
  check_end.table = table->viewport();
  check_end.bar->installEventFilter(&check_end);
  check_end.table->installEventFilter(&check_end);

  const qint64 opened = watch.Now();
  const qint64 open_ms = watch.Until([&] {
    const bool failed = check_end.check_done >= 0 && model->rowCount() == 0;
    return check_end.table_painted >= 0 || failed;
  });
  if (model->rowCount() == 0) {
    std::fprintf(stderr, "%s\n", qPrintable(status->text()));
    return 1;
  }
  std::printf("%s: %s\n", argv[1], qPrintable(status->text()));
  std::printf("%-34s %7lld ms   the check %lld ms, then the table painted %lld ms later; longest gap %lld ms\n",
              "open -> table", static_cast<long long>(open_ms), static_cast<long long>(check_end.check_done - opened),
              static_cast<long long>(check_end.table_painted - check_end.check_done),
              static_cast<long long>(watch.max_gap));
  qint64 worst = watch.max_gap;

  // Each step is triggered from the event loop, so its cost shows as a gap.
  auto step = [&](const char* name, const std::function<void()>& act, const std::function<bool()>& done) {
    bool acted = false;
    QTimer::singleShot(20, [&] {
      act();
      acted = true;
    });
    const qint64 ms = watch.Until([&] { return acted && done(); });
    Report(name, ms, watch.max_gap);
    worst = std::max(worst, watch.max_gap);
  };
  const int rows = model->rowCount();
  step(
      "idle 500 ms", [] {}, [&, until = watch.Now() + 520] { return watch.Now() >= until; });
  step(
      "sort by data size, descending", [&] { table->sortByColumn(4, Qt::DescendingOrder); }, [] { return true; });
  step(
      "filter \"1A\"", [&] { filter->setText("1A"); }, [] { return true; });
  step(
      "clear the filter", [&] { filter->clear(); }, [&] { return model->rowCount() == rows; });
  step(
      "select the largest item", [&] { table->selectRow(0); },
      [&] { return preview_title->text().startsWith("Entry"); });
  std::string line;
  std::uint64_t last = 0;
  step(
      "preview: its first lines", [] {}, [&] { return browser->Controller().PreviewLine(0, line); });
  step(
      "preview: jump to its end",
      [&] {
        last = browser->Controller().PreviewLineCount() - 1;
        hex->verticalScrollBar()->setValue(hex->verticalScrollBar()->maximum());
      },
      [&] { return browser->Controller().PreviewLine(last, line); });
  step(
      "scroll the table to its end", [&] { table->scrollToBottom(); }, [] { return true; });
  std::printf("longest event-loop gap while the browser was open: %lld ms\n", static_cast<long long>(worst));
  browser->close();
  return 0;
}
