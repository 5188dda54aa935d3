// Reads a file ahead, a step at a time, on a thread of its own, so that the
// caller works on one step (compares it, sums it, writes it elsewhere)
// while the next is read on the other processor.
//
// The steps live in a ring of buffers. Next() hands out the next step,
// which stays valid until the following call; the buffer it used is read
// into again only then. Where no thread can be had, Next reads the step
// itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/file_stream.h"
#include "platform/large_buffer.h"

namespace omf {

class StepReader {
 public:
  // Reads [from, from + length) of `in`, which must outlive the reader:
  StepReader(const FileStream& in, std::uint64_t from, std::uint64_t length, std::size_t step, std::size_t buffers = 2);
  StepReader(const StepReader&) = delete;
  StepReader& operator=(const StepReader&) = delete;
  // Stops reading ahead and waits for the read under way.
  ~StepReader();

  // The next bytes; empty once `length` bytes have been handed out, or
  // where the file ends early (a file shorter than planned). Raises the
  // read's error ("Stream read error").
  std::span<const unsigned char> Next();

 private:
  struct Step {
    std::span<unsigned char> buffer;
    std::size_t len = 0;
    bool full = false;  // read and not yet handed out
  };
  std::size_t StepLength(std::uint64_t at) const;
  void Run();

  const FileStream& in_;
  const std::uint64_t from_;
  const std::uint64_t length_;
  const std::size_t step_;
  LargeBuffer memory_;
  std::vector<Step> steps_;
  std::size_t handed_ = 0;  // the step handed out last, when one is
  bool any_handed_ = false;
  std::uint64_t next_read_ = 0;  // bytes of the range the thread has read
  std::size_t next_slot_ = 0;    // where it reads next
  std::size_t next_take_ = 0;    // the step Next hands out next
  bool short_ = false;           // the file ended early
  std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr failure_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace omf
