// The blocks one chained run has entered, so that a run that comes back to
// a block (a loop in the links) is refused instead of read again.
//
// A set of block numbers while the run is short; once it has entered more
// than 1/64 of the file's blocks, a bitmap of all of them, which is then no
// larger than the set would be. Either way the memory and time a run costs
// grow with the blocks it enters, never with the file.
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
  std::unordered_set<std::uint64_t> few_;
  std::vector<std::uint64_t> bits_;
};

}  // namespace omf::container
