/*
 * Hands out clash-free item file names, with every public method taking one mutex. users_ counts
 * the names given per id, so ClaimLocked returns "<hex>.dat" for the first and "<hex>-N.dat" for
 * the Nth. records_ ties a pair of container identity and first-entry record to its name and a
 * written flag, so naming the same record again returns its earlier name. NameItemFiles walks a
 * scan in order and names only the selected entries that have data.
 */
#include "container/item_naming.h"

#include "container/item_id_hex.h"

namespace omf::container {

std::string ItemNaming::Claim(std::uint32_t item_id) {
  std::lock_guard lock(mutex_);
  return ClaimLocked(item_id);
}

std::string ItemNaming::ClaimLocked(std::uint32_t item_id) {
  const std::uint32_t users = ++users_[item_id];
  const std::string hex = ItemIdHex(item_id);
  // For example, id 0x1A claimed three times gives "001A.dat", then "001A-2.dat", then
  // "001A-3.dat".
  return users == 1 ? hex + ".dat" : hex + "-" + std::to_string(users) + ".dat";
}

std::string ItemNaming::NameRecord(const FileIdentity& file, std::uint32_t record, std::uint32_t item_id) {
  std::lock_guard lock(mutex_);
  Record& r = records_[{file, record}];
  // An empty name marks a record not yet named, which operator[] has just created.
  if (r.name.empty()) r.name = ClaimLocked(item_id);
  return r.name;
}

void ItemNaming::MarkWritten(const FileIdentity& file, std::uint32_t record) {
  std::lock_guard lock(mutex_);
  records_[{file, record}].written = true;
}

void ItemNaming::ForgetWritten(const FileIdentity& file, std::uint32_t record) {
  std::lock_guard lock(mutex_);
  if (const auto it = records_.find({file, record}); it != records_.end()) it->second.written = false;
}

bool ItemNaming::Written(const FileIdentity& file, std::uint32_t record) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find({file, record});
  return it != records_.end() && it->second.written;
}

std::vector<std::string> NameItemFiles(const ContainerScan& scan, const FileIdentity& file, ItemNaming& naming,
                                       const std::vector<bool>* selected) {
  std::vector<std::string> names(scan.entries.size());
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const ScannedEntry& e = scan.entries[i];
    if (e.loc.kind == ItemKind::kNoData || (selected != nullptr && (i >= selected->size() || !(*selected)[i]))) {
      continue;
    }
    names[i] = naming.NameRecord(file, e.Record(), e.entry.item_id);
  }
  return names;
}

}  // namespace omf::container
