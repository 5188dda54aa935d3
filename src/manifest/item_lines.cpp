/*
 * Turns each extracted entry into its manifest line: the item file's path, whole or as a bare
 * name, for entries that got one, else the NULL line.
 */
#include "manifest/item_lines.h"

#include "platform/paths.h"

namespace omf::manifest {

std::string ItemLine(const container::ExtractedEntry& entry, ItemPaths paths) {
  switch (entry.outcome) {
    case container::EntryOutcome::kWritten:
    case container::EntryOutcome::kShared:
      return paths == ItemPaths::kBareNames ? FileNamePart(entry.path) : entry.path;
    case container::EntryOutcome::kNoData:
    case container::EntryOutcome::kLeftOut:
      break;
  }
  // Entries with no data or left out, and any outcome the switch does not return for, get NULL, so
  // there is still one line per entry.
  return std::string(kNullLine);
}

void AppendItemLines(LineList& manifest, const std::vector<container::ExtractedEntry>& entries, ItemPaths paths) {
  for (const auto& e : entries) manifest.Add(ItemLine(e, paths));
}

}  // namespace omf::manifest
