// SHA-256 of items' data: the digest that sha256sum gives for the item
// file an extraction writes, which holds the data run's bytes as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/item_data_reader.h"
#include "container/item_road.h"
#include "container/read_ahead.h"
#include "container/verify.h"
#include "platform/sha256.h"

namespace omf::app {

// Told how far hashing has come: `done` of `total` data bytes.
using HashProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Hashes the items of one container, one after another, with the same
// memory. Reads each run along its chain in large stretches, on a thread
// of its own ahead of the hashing for a large item: `file` is used by that
// thread alone during a call.
class ItemHasher {
 public:
  explicit ItemHasher(container::ContainerFile& file) : reader_(file) {}

  // The digest of one item's data (that of no bytes for an item without
  // data); `what` names it in error messages. Raises CorruptContainer,
  // "Stream read error", Interrupted (the container's interrupt flag).
  Sha256::Digest Hash(const container::ItemLocation& loc, const std::string& what,
                      const HashProgress& progress = nullptr);

 private:
  container::ItemDataReader reader_;
  std::optional<container::ChunkSet> chunks_;  // made for the first item
};

// One digest per scanned entry, in scan order: none for an entry without
// data; an entry that shares an earlier entry's item record has its digest
// (the item is read once).
std::vector<std::optional<Sha256::Digest>> HashEntries(container::ContainerFile& file,
                                                       const container::ContainerScan& scan,
                                                       const HashProgress& progress = nullptr);

}  // namespace omf::app
