// Reading ahead on a thread of its own: a producer fills chunks while the
// consumer works through the ones filled before, so that the disk (or the
// copy out of the system's cache) and the consumer's work (hashing,
// comparing) go on at the same time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace omf::app {

class ReadAhead {
 public:
  // Fills `out` (up to `capacity` bytes) with the next bytes; returns how
  // many, 0 at the end. Runs on the read-ahead thread only; what it raises
  // is raised again by Next.
  using Fill = std::function<std::size_t(unsigned char* out, std::size_t capacity)>;

  static constexpr std::size_t kChunkSize = std::size_t{4} << 20;
  static constexpr std::size_t kChunks = 3;

  explicit ReadAhead(Fill fill, std::size_t chunk_size = kChunkSize);
  // Stops the thread after the chunk it is filling and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, valid until the next call; empty at the end. Waits for
  // it; raises what the fill raised.
  std::span<const unsigned char> Next();

 private:
  void Run();

  Fill fill_;
  std::vector<std::vector<unsigned char>> chunks_;
  std::vector<std::size_t> lengths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;    // chunks filled so far (the producer's count)
  std::size_t consumed_ = 0;  // chunks handed to the consumer and given back
  bool handed_ = false;       // the consumer holds chunk consumed_
  bool ended_ = false;        // the producer has filled its last chunk
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace omf::app
