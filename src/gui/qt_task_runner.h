// Runs the item browser's tasks on one worker thread, in the order they
// were queued. Reports and the end of each task are posted to the
// window's thread, in order. Destroying the runner drops the tasks not yet
// begun, waits for the one running (raise its interrupt first) and drops
// every report not yet delivered.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/task_runner.h"

namespace omf::gui {

class QtTaskRunner final : public QObject, public app::TaskRunner {
  Q_OBJECT

 public:
  explicit QtTaskRunner(QObject* parent = nullptr);
  ~QtTaskRunner() override;

  void Run(std::function<void()> work, std::function<void()> done) override;
  void Report(std::function<void()> report) override;

 private:
  struct Task {
    std::function<void()> work;
    std::function<void()> done;
  };
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace omf::gui
