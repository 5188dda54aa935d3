// Temporary files that a killed run of this program left in an output
// folder (".0001.dat.omf-tmp-...", platform/temp_names.h): the next
// extraction into that folder removes them before it writes, and says so.
// Only this program's own are taken, by their exact pattern, and none that
// a run still going on holds.
#pragma once

#include <string>

#include "container/extract.h"

namespace omf::app {

// Removes them from `folder` and tells `observer` (may be null) with a
// notice that counts them and names the first few.
void ClearLeftoverTemps(const std::string& folder, container::ExtractObserver* observer);

}  // namespace omf::app
