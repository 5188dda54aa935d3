// Runs jobs one after another, in the order they were posted, on a thread
// of its own, so that the caller goes on with the next piece of work while
// the last is done on the other processor.
//
// A job that raises stops the worker: the jobs after it are dropped, and
// the next Post or Wait raises its failure. Where no thread can be had,
// Post runs the job at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace omf {

class SerialWorker {
 public:
  // Post waits while `waiting_at_most` (at least 1) jobs have not begun.
  explicit SerialWorker(std::size_t waiting_at_most);
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  // Drops the jobs not begun and waits for the one under way.
  ~SerialWorker();

  // Hands `job` on; raises the failure of an earlier job instead.
  void Post(std::function<void()> job);
  // Waits until every job posted has run; raises the first failure. The
  // jobs' effects are then visible to the caller.
  void Wait();

 private:
  void Run();
  void RaiseFailure();

  const std::size_t waiting_at_most_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;  // not begun
  bool running_ = false;                    // a job is under way
  std::exception_ptr failure_;              // of the first job that raised
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace omf
