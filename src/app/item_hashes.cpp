/*
 * Computes SHA-256 digests of item data. ItemHasher streams one item through its reader, and
 * HashEntries walks a scan, hashing each item record once and reporting progress over the whole
 * scan's bytes.
 */
#include "app/item_hashes.h"

#include <vector>

namespace omf::app {

namespace {

void HashPieces(Sha256& hash, const container::RunChunk& chunk) {
  for (const auto& piece : chunk.Pieces()) hash.Update(piece.data(), piece.size());
}

}  // namespace

Sha256::Digest ItemHasher::Hash(const container::ItemLocation& loc, const std::string& what,
                                const HashProgress& progress) {
  Sha256 hash;
  reader_.Start(loc, what + ": data");
  const std::uint64_t total = reader_.Length();
  // The chunk set is made on the first call and reused for every later item.
  if (!chunks_) chunks_.emplace();
  container::RunChunk& first = (*chunks_)[0];
  // A small item is read on this thread into the first chunk alone, and its progress is reported
  // once, at the end.
  if (total <= first.DataBytes()) {
    // A chunk or so: a thread would only add its start-up.
    while (reader_.Read(first) > 0) HashPieces(hash, first);
    if (progress) progress(total, total);
    return hash.Final();
  }
  // For larger items, ReadAhead fills chunks through the reader on another thread while this
  // thread hashes the chunks already read.
  container::ReadAhead ahead([this](container::RunChunk& chunk) { return reader_.Read(chunk) > 0; }, *chunks_);
  std::uint64_t done = 0;
  while (const container::RunChunk* chunk = ahead.Next()) {
    HashPieces(hash, *chunk);
    done += chunk->Bytes();
    if (progress) progress(done, total);
  }
  return hash.Final();
}

std::vector<std::optional<Sha256::Digest>> HashEntries(container::ContainerFile& file,
                                                       const container::ContainerScan& scan,
                                                       const HashProgress& progress) {
  std::uint64_t total = 0;
  for (const auto& e : scan.entries) {
    // Shared items count once, so the total equals the bytes actually hashed and progress ends at
    // the total.
    if (e.loc.kind != container::ItemKind::kNoData && e.shares_with == container::kNoEarlierEntry) {
      total += e.loc.data_size;
    }
  }
  std::vector<std::optional<Sha256::Digest>> digests(scan.entries.size());
  ItemHasher hasher(file);
  std::uint64_t before = 0;  // bytes of the items hashed before this one
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const container::ScannedEntry& e = scan.entries[i];
    if (e.loc.kind == container::ItemKind::kNoData) continue;
    if (e.shares_with != container::kNoEarlierEntry) {
      digests[i] = digests[e.shares_with];
      continue;
    }
    HashProgress item_progress;
    // Each item's progress is offset by the bytes hashed before it: 300 bytes into an item, after
    // 1000 earlier bytes, reports 1300 of the total.
    if (progress) item_progress = [&](std::uint64_t done, std::uint64_t) { progress(before + done, total); };
    digests[i] = hasher.Hash(e.loc, container::DescribeEntry(e.index, e.entry), item_progress);
    before += e.loc.data_size;
  }
  return digests;
}

}  // namespace omf::app
