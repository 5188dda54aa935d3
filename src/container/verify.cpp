/*
 * Walks a container once to check it: every directory entry, the item each distinct ItemOffset
 * leads to, the data chains when asked, and the two auxiliary items when asked, gathering the
 * results in a ContainerScan. Entries are taken in directory order. A later entry whose ItemOffset
 * was already seen copies the first entry's location and block count instead of being followed
 * again. ScanProgress counts the bytes passed and reports them through the options' callback.
 * VerifyContainer runs a full scan and keeps only its counts.
 */
#include "container/verify.h"

#include <algorithm>
#include <unordered_map>

#include "container/chain.h"
#include "container/directory_walk.h"

namespace omf::container {
namespace {

// 4 MiB between progress reports.
constexpr std::uint64_t kProgressStep = 4 << 20;

// Counts the bytes the pass has come through and tells the progress
// callback every kProgressStep of them.
class ScanProgress {
 public:
  // report_ is a reference to the options' callback, so the options must outlive this object.
  ScanProgress(const ScanOptions& options, std::uint64_t total) : report_(options.progress), total_(total) {}
  void Passed(std::uint64_t bytes) {
    done_ += bytes;
    // The next report waits for a full step past this one. With passes of 3 MiB and then 2 MiB,
    // the first report comes at 5 MiB and the next no earlier than 9 MiB. done_ is capped so the
    // callback never sees more done than total.
    if (report_ && done_ >= next_) {
      next_ = done_ + kProgressStep;
      report_(std::min(done_, total_), total_);
    }
  }
  void Finished() {
    if (report_) report_(total_, total_);
  }

 private:
  const std::function<void(std::uint64_t, std::uint64_t)>& report_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t next_ = kProgressStep;
};

}  // namespace

ContainerScan ScanContainer(ContainerFile& file, const ScanOptions& options) {
  ContainerScan scan;
  ScanProgress progress(options, file.FileSize());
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
    progress.Passed(DirectoryEntry::kEncodedSize);
    // emplace keeps the first index for an offset, so fresh is false for every later entry with
    // it. Such entries add nothing to data_items or data_bytes.
    const auto [it, fresh] = first_user.emplace(entry.item_offset, e.index);
    if (!fresh) {
      e.shares_with = it->second;
      e.loc = scan.entries[it->second].loc;
      e.blocks = scan.entries[it->second].blocks;
      continue;
    }
    const std::string what = DescribeEntry(e.index, entry);
    e.loc = LocateItem(file, entry, what);
    if (e.loc.kind == ItemKind::kNoData) continue;
    ++scan.data_items;
    scan.data_bytes += e.loc.data_size;
    // The sum covers distinct items only. A directory that names one large item many times is not
    // refused for it, but items that together claim more than the file are.
    if (scan.data_bytes > file.FileSize()) {
      file.Fail(what + ": the items claim " + std::to_string(scan.data_bytes) + " data bytes in all, more than the " +
                    std::to_string(file.FileSize()) + " bytes of the file",
                e.loc.data_header_pos);
    }
    // Without walk_data the entry keeps blocks at 0 and an empty route.
    if (!options.walk_data) continue;
    auto cursor = ChainCursor::StartRun(e.loc.run_start, file.BlockSize());
    // Each piece of a run lies in one block, and each block it enters
    // gives one piece.
    StretchRecorder route(scan.stretches, options.keep_stretches, file.BlockSize());
    WalkChain(file, cursor, e.loc.data_size, what + ": data", [&](std::uint64_t pos, std::size_t len) {
      ++e.blocks;
      progress.Passed(len);
      route.Piece(pos, len);
    });
    e.route_first = static_cast<std::uint32_t>(route.First());
    e.route_length = static_cast<std::uint32_t>(route.Kept());
  }
  if (options.include_aux) {
    const auto& header = file.Header();
    for (auto [offset, name] :
         {std::pair{header.aux_offset_a, "AuxOffsetA item"}, std::pair{header.aux_offset_b, "AuxOffsetB item"}}) {
      // The aux items are only followed; they add nothing to data_items, data_bytes or the
      // progress count.
      const std::uint64_t pos = file.Locate(offset, name);
      const auto aux = file.ReadRecord<ItemHeader>(pos, std::string(name) + " header");
      auto cursor = ChainCursor::StartRun(pos + ItemHeader::kEncodedSize, file.BlockSize());
      SkipChained(file, cursor, aux.body_size, std::string(name) + " body");
    }
  }
  progress.Finished();
  return scan;
}

ContainerSummary VerifyContainer(ContainerFile& file, bool include_aux) {
  // Default options apart from include_aux: data chains walked, no stretches kept, no progress
  // callback.
  const ContainerScan scan = ScanContainer(file, {.include_aux = include_aux});
  return {scan.entries.size(), scan.data_items, scan.data_bytes};
}

}  // namespace omf::container
