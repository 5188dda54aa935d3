/*
 * Runs queued tasks one at a time on a single worker thread. Run appends under the mutex and wakes
 * the worker, which takes tasks in queue order and posts each done callback to this object's
 * thread.
 */
#include "gui/qt_task_runner.h"

#include <QMetaObject>

namespace omf::gui {

// thread_ is declared last, so the mutex, queue and flag exist before Loop starts.
QtTaskRunner::QtTaskRunner(QObject* parent) : QObject(parent), thread_([this] { Loop(); }) {}

QtTaskRunner::~QtTaskRunner() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  thread_.join();
  // Reports posted to this object and not yet delivered go with it.
}

void QtTaskRunner::Run(std::function<void()> work, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(work), std::move(done)});
  }
  wake_.notify_one();
}

void QtTaskRunner::Report(std::function<void()> report) {
  QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void QtTaskRunner::Loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task.work();
    Report(std::move(task.done));
  }
}

}  // namespace omf::gui
