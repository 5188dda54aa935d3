// Writes a file a step at a time on a thread of its own, so that the
// caller fills the next step (reading and summing the bytes) while the
// last is copied into the system's cache on the other processor.
//
// The steps live in a ring of buffers. Fill
// Buffer(), then Submit its first bytes to be written at a position; the
// next Buffer() is ready when Submit returns (it waits while every buffer
// is still being written). A write that fails is raised by the next
// Submit or by Finish, and nothing after it is written. Where no thread
// can be had, Submit writes at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/file_stream.h"
#include "platform/large_buffer.h"

namespace omf {

class StepWriter {
 public:
  // `buffers` (at least 2) of `step` bytes each; `out` must outlive the
  // writer.
  StepWriter(FileStream& out, std::size_t step, std::size_t buffers);
  StepWriter(const StepWriter&) = delete;
  StepWriter& operator=(const StepWriter&) = delete;
  // Waits for the write under way; drops those not begun.
  ~StepWriter();

  std::span<unsigned char> Buffer() { return buffers_[current_]; }
  // Hands the first `len` bytes of Buffer() on, to be written at `pos`.
  void Submit(std::uint64_t pos, std::size_t len);
  // Waits until everything handed on is written; raises the first failure.
  void Finish();

 private:
  struct Job {
    std::size_t buffer;
    std::uint64_t pos;
    std::size_t len;
  };
  void Run();
  void RaiseFailure();

  FileStream& out_;
  LargeBuffer memory_;
  std::vector<std::span<unsigned char>> buffers_;
  std::size_t current_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;        // handed on, not finished; the first may be under way
  std::exception_ptr failure_;  // of the first write that failed
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace omf
