// Reading ahead on a thread of its own: a producer fills chunks while the
// consumer works through the ones filled before, so that the disk (or the
// copy out of the system's cache) and the consumer's work (hashing,
// comparing) go on at the same time.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "container/item_data_reader.h"

namespace omf::container {

// The chunks a ReadAhead fills, kept from one item to the next: fresh
// memory for every item would cost a page fault per page of every item.
class ChunkSet {
 public:
  static constexpr std::size_t kChunks = 3;
  RunChunk& operator[](std::size_t i) { return chunks_[i]; }

 private:
  std::array<RunChunk, kChunks> chunks_;
};

class ReadAhead {
 public:
  // Fills one chunk; returns false at the end, with nothing in it. Runs
  // on the read-ahead thread only; what it raises is raised again by Next.
  using Fill = std::function<bool(RunChunk& chunk)>;

  // Fills the chunks of `chunks`, which nothing else may use until the
  // ReadAhead is gone.
  ReadAhead(Fill fill, ChunkSet& chunks);
  // Stops the thread after the chunk it is filling and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, valid until the next call; null at the end. Waits for
  // it; raises what the fill raised.
  const RunChunk* Next();

 private:
  void Run();

  Fill fill_;
  ChunkSet& chunks_;
  std::array<bool, ChunkSet::kChunks> full_{};  // per chunk: false marks the end
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;    // chunks filled so far (the producer's count)
  std::size_t consumed_ = 0;  // chunks handed to the consumer and given back
  bool handed_ = false;       // the consumer holds chunk consumed_
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace omf::container
