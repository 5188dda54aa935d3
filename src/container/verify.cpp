#include "container/verify.h"

#include <unordered_map>

#include "container/chain.h"
#include "container/directory_walk.h"

namespace omf::container {

ContainerScan ScanContainer(ContainerFile& file, const ScanOptions& options) {
  ContainerScan scan;
  std::unordered_map<std::uint32_t, std::uint32_t> first_user;  // ItemOffset -> entry index
  DirectoryWalk walk(file);
  scan.road = walk.Road();
  DirectoryEntry entry;
  while (walk.Next(entry)) {
    file.CheckInterrupt();
    ScannedEntry& e = scan.entries.emplace_back();
    e.index = walk.Index();
    e.entry = entry;
    e.raw = walk.RawEntry();
    const auto [it, fresh] = first_user.emplace(entry.item_offset, e.index);
    if (!fresh) {
      e.shares_with = it->second;
      e.loc = scan.entries[it->second].loc;
      continue;
    }
    const std::string what = DescribeEntry(e.index, entry);
    e.loc = LocateItem(file, entry, what);
    if (e.loc.kind == ItemKind::kNoData) continue;
    ++scan.data_items;
    scan.data_bytes += e.loc.data_size;
    if (scan.data_bytes > file.FileSize()) {
      file.Fail(what + ": the items claim " + std::to_string(scan.data_bytes) + " data bytes in all, more than the " +
                    std::to_string(file.FileSize()) + " bytes of the file",
                e.loc.data_header_pos);
    }
    if (!options.walk_data) continue;
    auto cursor = ChainCursor::StartRun(e.loc.run_start, file.BlockSize());
    SkipChained(file, cursor, e.loc.data_size, what + ": data");
  }
  if (options.include_aux) {
    const auto& header = file.Header();
    for (auto [offset, name] : {std::pair{header.aux_offset_a, "AuxOffsetA item"},
                                std::pair{header.aux_offset_b, "AuxOffsetB item"}}) {
      const std::uint64_t pos = file.Locate(offset, name);
      const auto aux = file.ReadRecord<ItemHeader>(pos, std::string(name) + " header");
      auto cursor = ChainCursor::StartRun(pos + ItemHeader::kEncodedSize, file.BlockSize());
      SkipChained(file, cursor, aux.body_size, std::string(name) + " body");
    }
  }
  return scan;
}

ContainerSummary VerifyContainer(ContainerFile& file, bool include_aux) {
  const ContainerScan scan = ScanContainer(file, {.include_aux = include_aux});
  return {scan.entries.size(), scan.data_items, scan.data_bytes};
}

}  // namespace omf::container
