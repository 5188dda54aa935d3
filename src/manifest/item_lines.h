// Item lines: what a manifest says about each directory entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "container/extract.h"
#include "manifest/line_list.h"

namespace omf::manifest {

// The line of an entry whose item has no file.
inline constexpr std::string_view kNullLine = "NULL";

// An extracted entry's line: its item file's path, or "NULL" for an entry
// without one.
std::string ItemLine(const container::ExtractedEntry& entry);

// Appends one line per entry, in order.
void AppendItemLines(LineList& manifest, const std::vector<container::ExtractedEntry>& entries);

}  // namespace omf::manifest
