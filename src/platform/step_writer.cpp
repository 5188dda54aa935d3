/*
 * Runs a background writer over a ring of equal buffers cut from one allocation. Submit queues the
 * current buffer, moves to the next one and blocks until no queued job still uses it. Run writes
 * the queued jobs in order through the shared stream. One mutex guards the queue, the first
 * failure and the stop flag, and one condition variable wakes both sides.
 */
#include "platform/step_writer.h"

#include <system_error>

namespace omf {

StepWriter::StepWriter(FileStream& out, std::size_t step, std::size_t buffers) : out_(out) {
  // Two at least, so the caller can fill one buffer while the thread writes another.
  if (buffers < 2) buffers = 2;
  memory_ = LargeBuffer(step * buffers);
  for (std::size_t i = 0; i < buffers; ++i) buffers_.emplace_back(memory_.data() + i * step, step);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Submit writes at once.
  }
}

StepWriter::~StepWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (jobs_.size() > 1) jobs_.resize(1);  // the first may be under way
  }
  changed_.notify_all();
  thread_.join();
}

void StepWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // Reached with an empty queue only once stop_ is set, so jobs still queued are written before
    // the thread returns.
    if (jobs_.empty()) return;
    // The job stays at the front until written, so Submit still sees its buffer as busy and the
    // destructor keeps it.
    const Job job = jobs_.front();
    if (!failure_) {
      // Unlocked for the write so that Submit can queue more work meanwhile.
      lock.unlock();
      std::exception_ptr failure;
      try {
        out_.WriteAt(job.pos, buffers_[job.buffer].data(), job.len);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
    }
    // After a failure, later jobs are popped without being written.
    jobs_.pop_front();
    changed_.notify_all();
  }
}

void StepWriter::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void StepWriter::Submit(std::uint64_t pos, std::size_t len) {
  if (!thread_.joinable()) {
    out_.WriteAt(pos, buffers_[current_].data(), len);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  RaiseFailure();
  jobs_.push_back({current_, pos, len});
  changed_.notify_all();
  // With two buffers and one job queued, this waits until the thread has finished the older one.
  current_ = (current_ + 1) % buffers_.size();
  // The next buffer is free once no job handed on uses it.
  changed_.wait(lock, [this] {
    if (failure_) return true;
    for (const Job& job : jobs_) {
      if (job.buffer == current_) return false;
    }
    return true;
  });
  RaiseFailure();
}

void StepWriter::Finish() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty(); });
  RaiseFailure();
}

}  // namespace omf
