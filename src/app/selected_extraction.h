// Extraction of some entries of one container, as the item browser does
// it: their item files, named as extraction names them, and a result.log
// that lists the container with one line per directory entry (the item
// file for a selected entry, "NULL" for the others), so that replaying it
// puts back exactly the selected items.
#pragma once

#include <string>
#include <vector>

#include "container/extract.h"

namespace omf::app {

struct SelectedExtraction {
  container::ExtractResult result;
  std::vector<container::ExtractedEntry> outcomes;
};

// `selected` has one flag per directory entry. The container is checked
// whole first; result.log (unless `with_manifest` is false: the item files
// alone, for a drag) is written as a whole, after every item file is on
// the disk (a file of an item file's name is replaced only then). Neither
// result.log nor an item file may replace the container. Errors as
// container::ExtractItems, then those of writing result.log; item files
// written before an error stay, and no result.log is written.
SelectedExtraction ExtractSelected(const std::string& container_path, const std::string& folder,
                                   const std::vector<bool>& selected, const InterruptFlag* interrupt,
                                   container::ExtractObserver* observer, bool with_manifest = true);

}  // namespace omf::app
