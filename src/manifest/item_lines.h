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

// How an item line names its item file.
enum class ItemPaths {
  kAbsolute,   // the whole path: the manifest replays from any output folder
  kBareNames,  // the file name alone, which resolves against the output folder
               // of the replay: the manifest moves with the files beside it
};

// An extracted entry's line: its item file's path (or name), or "NULL"
// for an entry without one.
std::string ItemLine(const container::ExtractedEntry& entry, ItemPaths paths = ItemPaths::kAbsolute);

// Appends one line per entry, in order.
void AppendItemLines(LineList& manifest, const std::vector<container::ExtractedEntry>& entries,
                     ItemPaths paths = ItemPaths::kAbsolute);

}  // namespace omf::manifest
