/*
 * Runs container::ExtractItems for tests. ExtractAll empties and recreates the folder, extracts
 * with default options, and reads each entry's file back, giving an empty byte string for an entry
 * with no path. ExtractToManifest appends item lines for the entries collected so far, both when
 * extraction returns and when it throws, and then rethrows.
 */
#include "support/extract_all.h"

#include <filesystem>

#include "container/extract.h"
#include "manifest/item_lines.h"
#include "support/temp_dir.h"

namespace omf::testing {

std::vector<Bytes> ExtractAll(const std::string& container, const std::string& folder) {
  // Removing the folder first keeps files from an earlier run from being read back as this run's
  // output; the result has one element per entry, in entry order.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<container::ExtractedEntry> entries;
  container::ExtractItems(container, folder, {}, nullptr, entries);
  std::vector<Bytes> items;
  for (const auto& e : entries) items.push_back(e.path.empty() ? Bytes{} : ReadFileBytes(e.path));
  return items;
}

}  // namespace omf::testing

namespace omf::testing {

container::ExtractResult ExtractToManifest(const std::string& container, const std::string& folder, LineList& manifest,
                                           const container::ExtractOptions& options) {
  std::vector<container::ExtractedEntry> entries;
  try {
    auto result = container::ExtractItems(container, folder, options, nullptr, entries);
    manifest::AppendItemLines(manifest, entries);
    return result;
  } catch (...) {
    manifest::AppendItemLines(manifest, entries);
    throw;
  }
}

}  // namespace omf::testing
