// The folder that Process proposes in its folder dialog.
//
// A log file whose item lines are relative paths (written by an
// extraction with relative item paths) is replayed from its own folder,
// where those paths lead: the folder of the first such log file in the
// list is proposed whatever was used before. Otherwise the output folder
// of the window's last run, or before its first run the folder of the
// first input, never the process's current folder (the program's own
// folder when started from a menu).
#pragma once

#include <string>
#include <vector>

#include "app/input_kind.h"

namespace omf::app {

// Whether the log file at `manifest` names an item file by a relative
// path; false also when it cannot be read (the run will say why).
bool NamesItemFilesRelatively(const std::string& manifest);

std::string DefaultOutputFolder(InputKind kind, const std::vector<std::string>& inputs, const std::string& last_used);

}  // namespace omf::app
