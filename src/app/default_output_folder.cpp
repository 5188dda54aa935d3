/*
 * Chooses the folder that Process proposes. A log file that names its item files by relative paths
 * comes first, then the last used folder, then the folder of the first non-empty input, and last
 * the current folder.
 */
#include "app/default_output_folder.h"

#include "manifest/item_lines.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::app {

bool NamesItemFilesRelatively(const std::string& manifest) {
  LineList lines;
  try {
    lines.LoadFromFile(manifest);
  } catch (const Error&) {
    return false;
  }
  // Directives begin with '#'; "NULL" and empty lines name no file.
  const std::string folder = FolderPart(manifest);
  for (const std::string& line : lines.Lines()) {
    if (line.empty() || line[0] == '#' || line == manifest::kNullLine) continue;
    // Resolving a relative line against the log's folder changes it, while an absolute line comes
    // back unchanged, so any difference marks a relative name.
    if (ResolveAgainst(folder, line) != line) return true;
  }
  return false;
}

std::string DefaultOutputFolder(InputKind kind, const std::vector<std::string>& inputs, const std::string& last_used) {
  std::string first;
  for (const auto& input : inputs) {
    if (!input.empty()) {
      first = input;
      break;
    }
  }
  if (kind == InputKind::kManifests) {
    for (const auto& log : inputs) {
      if (!log.empty() && NamesItemFilesRelatively(log)) return FolderPart(log);
    }
  }
  if (!last_used.empty()) return last_used;
  const std::string beside = first.empty() ? std::string() : FolderPart(first);
  return beside.empty() ? CurrentFolder() : beside;
}

}  // namespace omf::app
