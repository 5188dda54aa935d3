// The names of the item files of one extraction run, free of clashes.
//
// The first item with a given ItemId keeps "<ID>.dat". Another item with
// the same id, in the same container or in a later one of the run, gets
// "<ID>-2.dat", "<ID>-3.dat", ... (the first number not yet used in this
// run). Entries that name the same item record share its file. So a single
// container without repeated ids is named exactly as before, and no item
// file of a run overwrites another one of the same run. Files left by an
// earlier run do not count: they are replaced.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "container/verify.h"

namespace omf::container {

class ItemNaming {
 public:
  // A name for a new item of `item_id`, not handed out before in this run.
  std::string Claim(std::uint32_t item_id);

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> users_;  // names handed out per id
};

// One file name per scanned entry, in order: empty for entries without
// data, the first user's name for entries that share an item record.
// `selected(index)` false leaves an entry out (empty name, nothing claimed),
// and so does an index past its end.
std::vector<std::string> NameItemFiles(const ContainerScan& scan, ItemNaming& naming,
                                       const std::vector<bool>* selected = nullptr);

}  // namespace omf::container
