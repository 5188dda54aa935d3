// Where the item browser's file work happens. The window runs it on one
// worker thread, a task at a time in the order queued, and brings every
// report and the end of each task back to its own thread; tests run it
// inline.
#pragma once

#include <functional>

namespace omf::app {

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Queues `work` to run off the window's thread after the tasks queued
  // before it; `done` then runs on the window's thread. `work` must not
  // throw.
  virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
  // From inside `work`: runs `report` on the window's thread, in order and
  // before the task's `done`.
  virtual void Report(std::function<void()> report) = 0;
};

// Runs every task at once, on the calling thread.
class InlineTaskRunner final : public TaskRunner {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override {
    work();
    done();
  }
  void Report(std::function<void()> report) override { report(); }
};

}  // namespace omf::app
