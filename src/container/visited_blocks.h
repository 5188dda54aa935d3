// The blocks one chained run has entered, so that a run that comes back to
// a block (a loop in the links) is refused instead of read again.
//
// While the run only goes forward, the blocks it entered are kept as
// ascending stretches of consecutive blocks: a block past the last one is
// new without a look-up, and a run through consecutive blocks costs one
// comparison per block. The first step back (or too many stretches) moves
// them into a set of block numbers while the run is short; once it has
// entered more than 1/64 of the file's blocks, a bitmap of all of them,
// which is then no larger than the set would be. Either way the memory and
// time a run costs grow with the blocks it enters, never with the file.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace omf::container {

class VisitedBlocks {
 public:
  // Records `block` (of `block_count` in the file); false when the run had
  // entered it before.
  bool Enter(std::uint64_t block, std::uint64_t block_count);

 private:
  struct Stretch {
    std::uint64_t first;
    std::uint64_t last;
  };
  // Moves the stretches into the set or the bitmap.
  void Spill(std::uint64_t block_count);
  bool EnterSpilled(std::uint64_t block, std::uint64_t block_count);

  std::vector<Stretch> stretches_;  // ascending, while the run goes forward
  bool spilled_ = false;
  std::unordered_set<std::uint64_t> few_;
  std::vector<std::uint64_t> bits_;
};

}  // namespace omf::container
