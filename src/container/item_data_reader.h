// Reading items' data runs from start to end in large stretches.
//
// A run goes from payload to payload along its chain; where the chain goes
// through consecutive blocks, as a written container's runs mostly do, one
// read of the file covers many payloads and the block links between them.
// The reader reads the file in stretches of up to kStretchSize bytes from
// the payload it needs next, and takes the payloads that lie inside the
// stretch from memory: a run through consecutive blocks costs one system
// call per stretch, whatever the BlockSize. A stretch is no longer than
// the rest of the run could reach (the run's bytes and its links), so a
// small item costs a small read.
//
// Every link is checked as any chained read checks it, and the walk checks
// the container's interrupt flag at every block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/chain.h"
#include "container/container_file.h"
#include "container/item_road.h"

namespace omf::container {

class ItemDataReader {
 public:
  static constexpr std::size_t kStretchSize = std::size_t{4} << 20;

  // Reads from `file`, which must outlive the reader and be used by no
  // other thread while the reader reads.
  explicit ItemDataReader(ContainerFile& file);

  // Starts on the data run of an item with data (`loc` from LocateItem or
  // a scan of `file`); `what` names it in error messages.
  void Start(const ItemLocation& loc, std::string what);

  std::uint64_t Length() const { return length_; }
  std::uint64_t Done() const { return done_; }

  // Copies the next bytes of the run into `out`, up to `n`; returns how
  // many, 0 once the whole run has been read. Raises CorruptContainer for
  // a bad link, "Stream read error" for a file that has shrunk,
  // Interrupted.
  std::size_t Read(unsigned char* out, std::size_t n);

 private:
  // Makes the stretch hold the file's byte at `pos` (inside the file).
  void Fill(std::uint64_t pos);

  ContainerFile& file_;
  ChainCursor cursor_ = ChainCursor::StartRun(0, 1);
  std::string what_;
  std::uint64_t length_ = 0;
  std::uint64_t done_ = 0;
  std::vector<unsigned char> stretch_;
  std::uint64_t stretch_pos_ = 0;
  std::size_t stretch_len_ = 0;
};

}  // namespace omf::container
