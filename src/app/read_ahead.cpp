/*
 * Producer and consumer share a ring of kChunks buffers. Run fills slot filled_ % kChunks while it
 * is fewer than kChunks chunks ahead of the consumer. Next gives back its last chunk and then
 * waits for the next filled one. A zero-length chunk marks the end or a failed fill.
 */
#include "app/read_ahead.h"

#include <utility>

namespace omf::app {

ReadAhead::ReadAhead(Fill fill, std::size_t chunk_size)
    : fill_(std::move(fill)), chunks_(kChunks, std::vector<unsigned char>(chunk_size)), lengths_(kChunks, 0) {
  // Started last, once the buffers and lengths that Run writes into exist.
  thread_ = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Run() {
  for (;;) {
    std::size_t slot = 0;
    {
      // With 3 chunks, filled_ 3 and consumed_ 0 waits below until Next gives chunk 0 back.
      std::unique_lock lock(mutex_);
      // A chunk is free once the consumer has given it back.
      changed_.wait(lock, [this] { return stop_ || filled_ < consumed_ + kChunks; });
      if (stop_) return;
      slot = filled_ % kChunks;
    }
    std::size_t n = 0;
    std::exception_ptr error;
    try {
      n = fill_(chunks_[slot].data(), chunks_[slot].size());
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      lengths_[slot] = n;
      ++filled_;
      // A failed or empty fill still counts as filled, so Next wakes and finds length 0.
      if (error || n == 0) {
        error_ = error;
        ended_ = true;
      }
    }
    changed_.notify_all();
    if (error || n == 0) return;
  }
}

std::span<const unsigned char> ReadAhead::Next() {
  std::unique_lock lock(mutex_);
  // The chunk is given back only now, so the span returned before stays valid until this call.
  if (handed_) {
    ++consumed_;
    handed_ = false;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
  changed_.wait(lock, [this] { return filled_ > consumed_; });
  const std::size_t slot = consumed_ % kChunks;
  if (lengths_[slot] == 0) {
    // The end, or the fill's failure (which ended the producer).
    if (error_) std::rethrow_exception(error_);
    return {};
  }
  handed_ = true;
  return {chunks_[slot].data(), lengths_[slot]};
}

}  // namespace omf::app
