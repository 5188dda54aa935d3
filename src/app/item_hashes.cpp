#include "app/item_hashes.h"

#include <vector>

#include "app/read_ahead.h"
#include "container/item_data_reader.h"

namespace omf::app {

Sha256::Digest HashItemData(container::ContainerFile& file, const container::ItemLocation& loc, const std::string& what,
                            const HashProgress& progress) {
  Sha256 hash;
  container::ItemDataReader reader(file);
  reader.Start(loc, what + ": data");
  const std::uint64_t total = reader.Length();
  if (total <= ReadAhead::kChunkSize) {
    // One chunk: a thread would only add its start-up.
    std::vector<unsigned char> data(static_cast<std::size_t>(total));
    reader.Read(data.data(), data.size());
    hash.Update(data.data(), data.size());
    if (progress) progress(total, total);
    return hash.Final();
  }
  ReadAhead ahead([&reader](unsigned char* out, std::size_t n) { return reader.Read(out, n); });
  std::uint64_t done = 0;
  for (auto chunk = ahead.Next(); !chunk.empty(); chunk = ahead.Next()) {
    hash.Update(chunk.data(), chunk.size());
    done += chunk.size();
    if (progress) progress(done, total);
  }
  return hash.Final();
}

std::vector<std::optional<Sha256::Digest>> HashEntries(container::ContainerFile& file,
                                                       const container::ContainerScan& scan,
                                                       const HashProgress& progress) {
  std::uint64_t total = 0;
  for (const auto& e : scan.entries) {
    if (e.loc.kind != container::ItemKind::kNoData && e.shares_with == container::kNoEarlierEntry) {
      total += e.loc.data_size;
    }
  }
  std::vector<std::optional<Sha256::Digest>> digests(scan.entries.size());
  std::uint64_t before = 0;  // bytes of the items hashed before this one
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const container::ScannedEntry& e = scan.entries[i];
    if (e.loc.kind == container::ItemKind::kNoData) continue;
    if (e.shares_with != container::kNoEarlierEntry) {
      digests[i] = digests[e.shares_with];
      continue;
    }
    HashProgress item_progress;
    if (progress) item_progress = [&](std::uint64_t done, std::uint64_t) { progress(before + done, total); };
    digests[i] = HashItemData(file, e.loc, container::DescribeEntry(e.index, e.entry), item_progress);
    before += e.loc.data_size;
  }
  return digests;
}

}  // namespace omf::app
