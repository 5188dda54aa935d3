#include "container/item_naming.h"

#include "container/item_id_hex.h"

namespace omf::container {

std::string ItemNaming::Claim(std::uint32_t item_id) {
  const std::uint32_t users = ++users_[item_id];
  const std::string hex = ItemIdHex(item_id);
  return users == 1 ? hex + ".dat" : hex + "-" + std::to_string(users) + ".dat";
}

std::vector<std::string> NameItemFiles(const ContainerScan& scan, ItemNaming& naming,
                                       const std::vector<bool>* selected) {
  std::vector<std::string> names(scan.entries.size());
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const ScannedEntry& e = scan.entries[i];
    if (e.loc.kind == ItemKind::kNoData || (selected != nullptr && (i >= selected->size() || !(*selected)[i]))) {
      continue;
    }
    if (e.shares_with != kNoEarlierEntry && !names[e.shares_with].empty()) {
      names[i] = names[e.shares_with];
    } else {
      names[i] = naming.Claim(e.entry.item_id);
    }
  }
  return names;
}

}  // namespace omf::container
