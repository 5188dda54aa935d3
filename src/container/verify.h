// Checking a whole container before anything is written from it, in one
// pass whose work is bounded by the size of the file.
//
// The pass follows everything extraction reads: the road to the directory,
// every entry, every item record and data header, and every data chain to
// its end. Entries that name the same item record (the same ItemOffset)
// are checked once: the later ones share the first one's item. The data
// the distinct items claim may not add up to more bytes than the file
// holds, and no chain may enter a block twice; either fault refuses the
// container as corrupt. So checking is linear in the file's size however
// the directory is made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "container/chain.h"
#include "container/container_file.h"
#include "container/directory_walk.h"
#include "container/format.h"
#include "container/item_road.h"

namespace omf::container {

inline constexpr std::uint32_t kNoEarlierEntry = 0xFFFFFFFFu;

struct ScannedEntry {
  std::uint32_t index = 0;
  DirectoryEntry entry;
  std::array<unsigned char, DirectoryEntry::kEncodedSize> raw{};  // as stored
  ItemLocation loc;
  // The first earlier entry with the same ItemOffset, or kNoEarlierEntry.
  std::uint32_t shares_with = kNoEarlierEntry;
  // The item record it leads to, as the index of its first entry.
  std::uint32_t Record() const { return shares_with == kNoEarlierEntry ? index : shares_with; }
  // The blocks the data run enters (0 without data, or when the scan did
  // not walk the data runs).
  std::uint64_t blocks = 0;
  // The data run's stretches in ContainerScan::stretches, where the scan
  // kept them (ScanOptions::keep_stretches): see ContainerScan::RouteOf.
  std::uint32_t route_first = 0;
  std::uint32_t route_length = 0;
};

struct ContainerScan {
  DirectoryRoad road;                   // the records on the way to the directory
  std::vector<ScannedEntry> entries;    // in directory order
  std::uint64_t data_items = 0;         // distinct items of type 2, 25 or 90
  std::uint64_t data_bytes = 0;         // their DataSize, added up
  std::vector<ChainStretch> stretches;  // the routes kept, one after another

  // The stretches of the entry's data run (its item's, for an entry that
  // shares it); empty where none were kept.
  std::span<const ChainStretch> RouteOf(const ScannedEntry& e) const {
    const ScannedEntry& own = entries[e.Record()];
    return std::span<const ChainStretch>(stretches).subspan(own.route_first, own.route_length);
  }
};

struct ScanOptions {
  // Also the two auxiliary items (header at AuxOffsetA / AuxOffsetB, body
  // as the chained run that follows it).
  bool include_aux = false;
  // Follow every data chain to its end. Off for an operation that reads
  // each chain itself before it commits anything (the rebuild).
  bool walk_data = true;
  // Keep up to this many stretches of the data runs walked, in all, so
  // that a copy of the data need not follow the links again (memory: 16
  // bytes each; a run that needs more than are left keeps none).
  std::uint32_t keep_stretches = 0;
  // Told how far the pass has come: `done` of `total` bytes (the file's
  // size; the data runs walked count as their length). Called every few
  // MiB and once at the end with done == total; may be empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress = nullptr;
};

// Raises CorruptContainer at the first fault, Interrupted when the file's
// interrupt flag is raised.
ContainerScan ScanContainer(ContainerFile& file, const ScanOptions& options = {});

// The counts of a scan, for `omf check`.
struct ContainerSummary {
  std::uint64_t entries = 0;
  std::uint64_t data_items = 0;
  std::uint64_t data_bytes = 0;
};
ContainerSummary VerifyContainer(ContainerFile& file, bool include_aux);

}  // namespace omf::container
