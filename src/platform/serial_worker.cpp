/*
 * Runs posted jobs in order on one background thread, with a bounded queue that makes Post block
 * when it is full. Post, Run and Wait share jobs_, running_ and failure_ under one mutex, and
 * every change is announced on the single condition variable changed_, which each side waits on
 * with its own predicate. Without a thread, Post runs jobs inline and Wait only checks failure_.
 */
#include "platform/serial_worker.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace omf {

// At least one slot, so that a bound of 0 cannot block Post forever.
SerialWorker::SerialWorker(std::size_t waiting_at_most) : waiting_at_most_(std::max<std::size_t>(waiting_at_most, 1)) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Post runs each job itself.
  }
}

SerialWorker::~SerialWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void SerialWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // Stop is checked first, so the destructor ends the loop even while jobs are queued.
    if (stop_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    // Unlocked while the job runs, so that Post can queue the next job meanwhile.
    lock.unlock();
    changed_.notify_all();  // room for a Post that waits
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;  // whatever it holds goes before the caller hears of it
    lock.lock();
    running_ = false;
    if (failure) {
      failure_ = failure;
      // Dropping the queued jobs lets Wait's predicate become true, so the failure reaches the
      // caller at once.
      jobs_.clear();
    }
    changed_.notify_all();
  }
}

void SerialWorker::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void SerialWorker::Post(std::function<void()> job) {
  if (!thread_.joinable()) {
    RaiseFailure();
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A full queue blocks here; a failure ends the wait and is raised instead of queueing the job.
  changed_.wait(lock, [this] { return failure_ || jobs_.size() < waiting_at_most_; });
  RaiseFailure();
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

void SerialWorker::Wait() {
  if (!thread_.joinable()) {
    RaiseFailure();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // running_ is needed because Run pops a job before running it; an empty queue alone would let
  // Wait return in the middle of a job.
  changed_.wait(lock, [this] { return jobs_.empty() && !running_; });
  RaiseFailure();
}

}  // namespace omf
