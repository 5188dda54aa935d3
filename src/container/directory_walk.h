// The directory walk: from the header to the directory and over its entries.
//
//   RootOffset -> RootRecord -> descriptor ItemHeader -> descriptor body
//   -> directory ItemHeader + 12 bytes -> entries, one chained run
//
// The walk reads an entry while counter < BodySize - 12, the counter
// starting at 12 and growing by 48: BodySize = 12 + 48 n gives n entries,
// a BodySize of 12 to 24 none. A BodySize below 12 is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "container/chain.h"
#include "container/container_file.h"
#include "container/format.h"

namespace omf::container {

// The road from the header to the directory and the records on it, each
// checked before it is read.
struct DirectoryRoad {
  RootRecord root;
  ItemHeader descriptor;            // the directory descriptor's header
  DescriptorBody body;              // and its body
  std::uint64_t directory_pos = 0;  // the directory's ItemHeader
  ItemHeader directory;             // 12 uninterpreted bytes follow it, then the entries
};

DirectoryRoad FollowDirectoryRoad(ContainerFile& file);

class DirectoryWalk {
 public:
  // Follows the road to the directory; the first entry is not read yet.
  explicit DirectoryWalk(ContainerFile& file);

  const DirectoryRoad& Road() const { return road_; }

  // Reads the next entry; false when the walk is over.
  bool Next(DirectoryEntry& entry);

  // The 48 bytes of the entry last returned by Next, as stored.
  const std::array<unsigned char, DirectoryEntry::kEncodedSize>& RawEntry() const { return raw_; }
  // Index of the entry last returned by Next.
  std::uint32_t Index() const { return index_; }

 private:
  ContainerFile& file_;
  DirectoryRoad road_;
  std::uint32_t limit_ = 0;
  std::uint64_t counter_ = kDirectoryBodyBias;  // 64-bit: never wraps
  std::uint32_t index_ = 0;
  bool started_ = false;
  ChainCursor cursor_ = ChainCursor::StartRun(0, 1);
  std::array<unsigned char, DirectoryEntry::kEncodedSize> raw_{};
};

}  // namespace omf::container
