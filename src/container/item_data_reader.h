// Reading items' data runs from start to end in large stretches.
//
// A run goes from payload to payload along its chain; where the chain goes
// through consecutive blocks, as a written container's runs mostly do, one
// read of the file covers many payloads and the block links between them.
// The reader fills a RunChunk: it reads the file in stretches from the
// payload it needs next into the chunk's memory, and hands out the
// payloads inside them as pieces, where they lie, without copying them
// again; the links it follows are taken from the stretches too. A run through consecutive blocks costs one system call
// per chunk, whatever the BlockSize; a stretch is no longer than the rest of the chunk could reach (its bytes and their
// links), so a small item costs a small read.
//
// Every link is checked as any chained read checks it, and the walk checks
// the container's interrupt flag at every block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/chain.h"
#include "container/container_file.h"
#include "container/item_road.h"
#include "platform/large_buffer.h"

namespace omf::container {

// Up to DataBytes() bytes of a run, as pieces in memory of the chunk's
// own (kept from one fill to the next).
class RunChunk {
 public:
  static constexpr std::size_t kDefaultBytes = std::size_t{4} << 20;

  // A chunk of up to `data_bytes` bytes of a run; its memory also holds
  // the block links between them.
  explicit RunChunk(std::size_t data_bytes = kDefaultBytes);

  std::size_t DataBytes() const { return data_bytes_; }
  const std::vector<std::span<const unsigned char>>& Pieces() const { return pieces_; }
  std::uint64_t Bytes() const { return bytes_; }
  bool Empty() const { return bytes_ == 0; }

 private:
  friend class ItemDataReader;
  std::size_t data_bytes_;
  std::size_t capacity_;
  LargeBuffer memory_;  // not cleared: read into before use
  std::size_t used_ = 0;
  std::vector<std::span<const unsigned char>> pieces_;
  std::uint64_t bytes_ = 0;
};

class ItemDataReader {
 public:
  // Reads from `file`, which must outlive the reader. The reader reads it
  // through its stream only (never its caches), so readers on several
  // threads may share a file that nothing else uses meanwhile.
  explicit ItemDataReader(ContainerFile& file) : file_(file) {}

  // Starts on the data run of an item with data (`loc` from LocateItem or
  // a scan of `file`); `what` names it in error messages. One reader
  // serves one run after another.
  void Start(const ItemLocation& loc, std::string what);

  std::uint64_t Length() const { return length_; }
  std::uint64_t Done() const { return done_; }

  // Fills `chunk` with the next bytes of the run, as many as it takes
  // (fewer where the chain jumps about the file); returns how many, 0 once
  // the whole run has been read. Raises CorruptContainer for a bad link,
  // "Stream read error" for a file that has shrunk, Interrupted.
  std::uint64_t Read(RunChunk& chunk);

  // Whether every link followed since Start led to the next block in the
  // file (a run through consecutive blocks).
  bool Straight() const { return straight_; }

  // Once the run has been read to its end at a block end: where the run
  // would go on, by that block's link, checked as any link is. For a
  // reader started on part of a longer run. 0 where the run did not end
  // at a block end.
  std::uint64_t NextPosition();

 private:
  ContainerFile& file_;
  ChainCursor cursor_ = ChainCursor::StartRun(0, 1);
  std::string what_;
  std::uint64_t length_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t end_ = 0;  // file position past the last piece taken from the chain; 0 before the first
  bool straight_ = true;
  std::optional<RunSegment> pending_;                          // taken from the chain, not yet placed in a chunk
  std::array<unsigned char, BlockLink::kEncodedSize> link_{};  // a link read on its own
};

}  // namespace omf::container
