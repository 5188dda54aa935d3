/*
 * Records the blocks one run enters in one of three forms, switching in one direction only:
 * ascending stretches, then a hash set, then a bitmap.
 */
#include "container/visited_blocks.h"

#include <algorithm>

namespace omf::container {
namespace {

constexpr std::size_t kMinSetSize = 1024;

// The most stretches or set members kept before moving on. It is at least 1024, else 1/64 of the
// file's blocks, e.g. 15,625 for 1,000,000 blocks.
std::uint64_t SetLimit(std::uint64_t block_count) { return std::max<std::uint64_t>(kMinSetSize, block_count / 64); }

}  // namespace

bool VisitedBlocks::Enter(std::uint64_t block, std::uint64_t block_count) {
  if (!spilled_) {
    // Spill runs for any block at or below the last stretch's end, a repeat included, and for a
    // new stretch past the limit. EnterSpilled then answers whether that block was seen before.
    if (stretches_.empty() || block > stretches_.back().last) {
      if (!stretches_.empty() && block == stretches_.back().last + 1) {
        stretches_.back().last = block;
        return true;
      }
      if (stretches_.size() < SetLimit(block_count)) {
        stretches_.push_back({block, block});
        return true;
      }
    }
    Spill(block_count);
  }
  return EnterSpilled(block, block_count);
}

void VisitedBlocks::Spill(std::uint64_t block_count) {
  spilled_ = true;
  for (const Stretch& s : stretches_) {
    for (std::uint64_t b = s.first; b <= s.last; ++b) EnterSpilled(b, block_count);
  }
  stretches_ = {};
}

bool VisitedBlocks::EnterSpilled(std::uint64_t block, std::uint64_t block_count) {
  if (bits_.empty()) {
    if (few_.size() < SetLimit(block_count)) return few_.insert(block).second;
    // Sized for the file's blocks, or for this block if it lies beyond them: 100,000 blocks give
    // 1,563 words.
    bits_.assign(static_cast<std::size_t>(std::max(block_count, block + 1) / 64 + 1), 0);
    for (std::uint64_t b : few_) bits_[b / 64] |= std::uint64_t{1} << (b % 64);
    few_ = {};
  }
  if (block / 64 >= bits_.size()) bits_.resize(static_cast<std::size_t>(block / 64 + 1), 0);
  std::uint64_t& word = bits_[block / 64];
  const std::uint64_t bit = std::uint64_t{1} << (block % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

}  // namespace omf::container
