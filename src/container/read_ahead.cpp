/*
 * Runs one producer thread that fills the ChunkSet's chunks in turn while Next hands them out in
 * order; filled_ and consumed_, under mutex_, keep the producer from overwriting a chunk not yet
 * given back.
 */
#include "container/read_ahead.h"

#include <utility>

namespace omf::container {

ReadAhead::ReadAhead(Fill fill, ChunkSet& chunks) : fill_(std::move(fill)), chunks_(chunks) {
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
      std::unique_lock lock(mutex_);
      // A chunk is free once the consumer has given it back.
      changed_.wait(lock, [this] { return stop_ || filled_ < consumed_ + ChunkSet::kChunks; });
      if (stop_) return;
      slot = filled_ % ChunkSet::kChunks;
    }
    bool full = false;
    std::exception_ptr error;
    try {
      full = fill_(chunks_[slot]);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // A failed or final fill still counts as filled, with its slot marked not full, so a waiting
      // Next wakes and finds the end or the error.
      full_[slot] = full && !error;
      ++filled_;
      if (error) error_ = error;
    }
    changed_.notify_all();
    if (!full || error) return;
  }
}

const RunChunk* ReadAhead::Next() {
  std::unique_lock lock(mutex_);
  // The chunk handed out by the previous call is given back only now, which keeps it valid until
  // this call.
  if (handed_) {
    ++consumed_;
    handed_ = false;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
  changed_.wait(lock, [this] { return filled_ > consumed_; });
  const std::size_t slot = consumed_ % ChunkSet::kChunks;
  if (!full_[slot]) {
    // The end, or the fill's failure (which ended the producer).
    if (error_) std::rethrow_exception(error_);
    return nullptr;
  }
  handed_ = true;
  return &chunks_[slot];
}

}  // namespace omf::container
