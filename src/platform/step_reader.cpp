/*
 * Prefetches a file range into a ring of equal buffers carved from one LargeBuffer. Run fills
 * slots in order at next_slot_, while Next takes them in order at next_take_ and gives back the
 * previous slot on its following call. The two share the Step flags, the counters and failure_
 * under mutex_, and signal each other through changed_. A short read or a failure stops Run, and
 * Next then hands out the slots already filled before it raises or returns empty.
 */
#include "platform/step_reader.h"

#include <algorithm>
#include <system_error>

namespace omf {

StepReader::StepReader(const FileStream& in, std::uint64_t from, std::uint64_t length, std::size_t step,
                       std::size_t buffers)
    : in_(in), from_(from), length_(length), step_(step) {
  // With fewer than two buffers, the thread would have nothing to fill while the caller holds one.
  if (buffers < 2) buffers = 2;
  // No buffer is larger than the range, yet each holds at least one byte: a 10-byte range with a
  // 64 KiB step gets 10-byte buffers, and an empty range still gets 1-byte ones.
  const auto per_buffer = static_cast<std::size_t>(std::min<std::uint64_t>(step, std::max<std::uint64_t>(length, 1)));
  memory_ = LargeBuffer(per_buffer * buffers);
  for (std::size_t i = 0; i < buffers; ++i) steps_.push_back({memory_.Span().subspan(i * per_buffer, per_buffer)});
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Next reads each step itself.
  }
}

StepReader::~StepReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::size_t StepReader::StepLength(std::uint64_t at) const {
  // For a 100-byte range with step 64, the read at 64 wants min(64, 36, 64) = 36 bytes.
  return static_cast<std::size_t>(std::min<std::uint64_t>({step_, length_ - at, steps_[0].buffer.size()}));
}

void StepReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A free buffer: neither waiting to be handed out nor the one in use.
    changed_.wait(lock, [this] {
      const Step& slot = steps_[next_slot_];
      // A slot is free when it is not full and is not the one Next handed out last.
      return stop_ || next_read_ == length_ || short_ || failure_ ||
             (!slot.full && !(any_handed_ && handed_ == next_slot_));
    });
    if (stop_ || next_read_ == length_ || short_ || failure_) return;
    const std::size_t slot = next_slot_;
    const std::uint64_t at = next_read_;
    const std::size_t want = StepLength(at);
    lock.unlock();
    std::size_t got = 0;
    std::exception_ptr failure;
    try {
      got = in_.ReadAt(from_ + at, steps_[slot].buffer.data(), want);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else {
      steps_[slot].len = got;
      steps_[slot].full = true;
      next_read_ += got;
      // A short read ends the reading ahead, but the bytes it got are still handed out.
      short_ = got < want;
      next_slot_ = (slot + 1) % steps_.size();
    }
    changed_.notify_all();
  }
}

std::span<const unsigned char> StepReader::Next() {
  // Without a thread, steps_[0] is read into on every call, so the span returned before is
  // overwritten only on the following call.
  if (!thread_.joinable()) {
    const std::uint64_t at = next_read_;
    if (at == length_ || short_) return {};
    const std::size_t want = StepLength(at);
    const std::size_t got = in_.ReadAt(from_ + at, steps_[0].buffer.data(), want);
    next_read_ += got;
    short_ = got < want;
    return steps_[0].buffer.first(got);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (any_handed_) {
    // The slot handed out last becomes free only now, which keeps the promise that a step stays
    // valid until the next call.
    steps_[handed_].full = false;  // given back
    any_handed_ = false;
    changed_.notify_all();
  }
  Step& next = steps_[next_take_];
  changed_.wait(lock, [&] { return next.full || failure_ || next_read_ == length_ || short_; });
  // Filled slots are delivered before a failure is raised, so the caller gets every byte read
  // before the error.
  if (!next.full) {
    if (failure_) std::rethrow_exception(failure_);
    return {};
  }
  handed_ = next_take_;
  any_handed_ = true;
  next_take_ = (next_take_ + 1) % steps_.size();
  return next.buffer.first(next.len);
}

}  // namespace omf
