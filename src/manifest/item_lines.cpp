#include "manifest/item_lines.h"

namespace omf::manifest {

std::string ItemLine(const container::ExtractedEntry& entry) {
  switch (entry.outcome) {
    case container::EntryOutcome::kWritten:
    case container::EntryOutcome::kShared:
      return entry.path;
    case container::EntryOutcome::kNoData:
    case container::EntryOutcome::kLeftOut:
      break;
  }
  return std::string(kNullLine);
}

void AppendItemLines(LineList& manifest, const std::vector<container::ExtractedEntry>& entries) {
  for (const auto& e : entries) manifest.Add(ItemLine(e));
}

}  // namespace omf::manifest
