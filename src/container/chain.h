// Chained runs: the directory's entries and each item's data.
//
// A run starts at a position inside a payload, fills that payload up to the
// block end and goes on at the NextLink of that block, until its length is
// used up. A run that ends exactly at a block end leaves the cursor waiting
// at that block end; the link is followed when (and only when) more bytes of
// the run are moved. A run whose first byte falls on a block's first byte is
// treated the same way: it starts after the link that the block ending there
// names, which is where the block writer puts it.
//
// Every link is checked before it is followed: NextLink must be non-zero and
// name a payload position inside the file, and one run may not enter a block
// it has entered before (a loop), so no run is longer than the file. Long
// runs check the container's interrupt flag as they go.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/visited_blocks.h"

namespace omf::container {

class ChainCursor {
 public:
  // A run whose first byte is at file position `pos`.
  static ChainCursor StartRun(std::uint64_t pos, std::uint32_t block_size) {
    return ChainCursor(pos, pos % block_size == 0);
  }

  std::uint64_t Position() const { return pos_; }

 private:
  ChainCursor(std::uint64_t pos, bool at_block_end) : pos_(pos), at_block_end_(at_block_end) {}
  template <typename Segment>
  friend void WalkChain(ContainerFile&, ChainCursor&, std::uint64_t, const std::string&, Segment&&);
  friend void EnterNextBlock(ContainerFile&, ChainCursor&, std::uint64_t, const std::string&);
  friend void EnterFirstBlock(ContainerFile&, ChainCursor&, const std::string&);
  friend struct RunSegment NextSegment(ContainerFile&, ChainCursor&, std::uint64_t, const std::string&,
                                       std::span<const unsigned char>, std::uint64_t);
  friend void EnterNextBlock(ContainerFile&, ChainCursor&, std::uint64_t, const std::string&,
                             std::span<const unsigned char>, std::uint64_t);

  std::uint64_t pos_;
  bool at_block_end_;
  bool entered_ = false;  // the block of the first byte is recorded
  VisitedBlocks visited_;
};

// Receives the bytes of a run, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(const unsigned char* data, std::size_t n) = 0;
};

// Advances `cursor` over the next `count` bytes of its run, calling
// segment(file position, length) for each piece that lies in one payload,
// after that piece has been checked. A count of 0 does nothing and reads no
// link. `what` names the run in error messages.
// (A template, so that the per-payload call costs no indirect call: a
// walk of a large item at a small BlockSize makes millions of them.)
template <typename Segment>
void WalkChain(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
               Segment&& segment);

// The steps of WalkChain that check and follow a link, out of line: at the
// block end the cursor waits at, follows its link (`count` bytes of the
// run remain, for the message); at the run's first byte, checks it and
// records its block.
void EnterNextBlock(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what);
// The same, taking the link from `known` (file bytes from `known_pos`)
// where they hold it.
void EnterNextBlock(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
                    std::span<const unsigned char> known, std::uint64_t known_pos);
void EnterFirstBlock(ContainerFile& file, ChainCursor& cursor, const std::string& what);
[[noreturn]] void FailRunPastEnd(const ContainerFile& file, const std::string& what, std::uint64_t count,
                                 std::uint64_t pos);

template <typename Segment>
void WalkChain(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
               Segment&& segment) {
  const std::uint64_t b = file.BlockSize();
  while (count > 0) {
    if (cursor.at_block_end_) {
      EnterNextBlock(file, cursor, count, what);
    } else if (!cursor.entered_) {
      EnterFirstBlock(file, cursor, what);
    }
    file.CheckInterrupt();
    const std::uint64_t p = cursor.pos_;
    const std::uint64_t block_end = p - p % b + b;
    const std::uint64_t chunk = std::min(count, block_end - p);
    if (p + chunk > file.FileSize()) FailRunPastEnd(file, what, count, p);
    segment(p, static_cast<std::size_t>(chunk));
    cursor.pos_ = p + chunk;
    count -= chunk;
    cursor.at_block_end_ = cursor.pos_ == block_end;
  }
}

// A piece of a run that lies in one payload.
struct RunSegment {
  std::uint64_t pos = 0;  // file position of its first byte
  std::size_t len = 0;
};

// The next piece of a run of which `count` (> 0) bytes remain: the rest
// of the payload the cursor is in, or of the run where that is shorter,
// checked as WalkChain checks it; the cursor moves past it. For a reader
// that decides after each piece where the next one goes. `known` holds
// bytes of the file from `known_pos` that the caller has read already: a
// link among them is taken from there instead of from the file.
RunSegment NextSegment(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
                       std::span<const unsigned char> known = {}, std::uint64_t known_pos = 0);

// Copies the next `count` bytes of the run into `sink`.
void ReadChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, ByteSink& sink,
                 const std::string& what);

// Appends the next `count` bytes of the run to `out` (at its Position(),
// which moves past them): through the container's mapping, the system
// copying the payloads straight from it, or else through ReadChained.
void CopyChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, FileStream& out,
                 const std::string& what);

// Consecutive payloads of a checked run: the file bytes [pos, pos +
// length) through blocks that follow each other in the file, less the link
// word at the start of each block they enter after the first. A walk that
// keeps them (StretchRecorder) lets a later pass move the run's bytes
// without reading its links again.
struct ChainStretch {
  std::uint64_t pos = 0;
  std::uint64_t length = 0;
};

// Appends the pieces of one walk to `stretches`, as long as it holds no
// more than `limit` stretches in all. A walk that would need more keeps
// none (whoever reads that run walks it again): its stretches are taken
// off again, and the room stays for the walks after it.
class StretchRecorder {
 public:
  StretchRecorder(std::vector<ChainStretch>& stretches, std::uint64_t limit, std::uint32_t block_size)
      : stretches_(stretches), first_(stretches.size()), limit_(limit), block_size_(block_size) {}
  void Piece(std::uint64_t pos, std::size_t len) {
    if (!keeping_) return;
    if (stretches_.size() > first_) {
      ChainStretch& last = stretches_.back();
      const std::uint64_t end = last.pos + last.length;
      if (end % block_size_ == 0 && pos == end + BlockLink::kEncodedSize) {
        last.length += BlockLink::kEncodedSize + len;
        return;
      }
    }
    if (stretches_.size() >= limit_) {
      stretches_.resize(first_);
      keeping_ = false;
      return;
    }
    stretches_.push_back({pos, len});
  }
  // Where the walk's stretches begin in `stretches`, and how many it kept.
  std::size_t First() const { return first_; }
  std::size_t Kept() const { return keeping_ ? stretches_.size() - first_ : 0; }

 private:
  std::vector<ChainStretch>& stretches_;
  std::size_t first_;
  std::uint64_t limit_;
  std::uint32_t block_size_;
  bool keeping_ = true;
};

// Where a copy along a route of stretches has come to.
struct StretchCursor {
  std::span<const ChainStretch> route;
  std::size_t index = 0;     // the stretch
  std::uint64_t offset = 0;  // file bytes of it passed
};

// Appends the next `count` bytes of the run along a route that a walk of it
// recorded (CopyChained without the links); the route must hold them.
// Stretches of at least kReadThroughAtLeast file bytes are read into
// `scratch` (at least a block; a few MiB is best) and closed up there.
inline constexpr std::uint64_t kReadThroughAtLeast = 1 << 20;
void CopyStretched(ContainerFile& file, StretchCursor& cursor, std::uint64_t count, FileStream& out,
                   std::span<unsigned char> scratch);

// Overwrites the next `count` bytes of the run with the `count` bytes of
// `source` from its Position() (read ahead on a thread; the position
// stays). Check the run first with SkipChained on a copy of the cursor: a
// fault found here may leave part of it written.
void WriteChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, FileStream& source,
                  const std::string& what);

// Checks the next `count` bytes of the run (every link it follows) without
// moving data.
void SkipChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what);

}  // namespace omf::container
