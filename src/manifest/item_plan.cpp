/*
 * Builds a container's replay plan from the item lines after its #Source: line, matching each
 * directory entry to the line at first_line plus its index. The returned lambda runs only once the
 * directory is scanned and the entry count is known. FindItemFilesBeside looks for item files that
 * lie beside a moved manifest, and ItemLinesMissing words the error for too few lines.
 */
#include "manifest/item_plan.h"

#include "container/verify.h"
#include "manifest/item_lines.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::manifest {

container::PlanSource PlanFromItemLines(const ItemLinesSource& source, std::int32_t* consumed) {
  // The lambda copies the source, including its lines pointer, so that LineList must stay alive
  // until the plan source is called.
  return [source, consumed](const std::vector<container::ScannedEntry>& entries) {
    const LineList& lines = *source.lines;
    const std::int64_t first = source.first_line;
    const std::int64_t after_source = std::int64_t{lines.Count()} - first;
    if (source.route == kFormatRebuild && !entries.empty() &&
        first + static_cast<std::int64_t>(entries.size()) > lines.Count()) {
      throw ItemLinesMissing(first + static_cast<std::int64_t>(entries.size()) - 1, after_source, entries.size(),
                             source.container, source.manifest);
    }
    container::Plan plan;
    plan.reserve(entries.size());
    for (const container::ScannedEntry& e : entries) {
      const std::int64_t n = first + e.index;
      // In place, a line past the end is an error only for a sized item; an item of any other kind
      // keeps its data.
      if (n >= lines.Count()) {
        if (e.loc.kind == container::ItemKind::kSized) {
          throw ItemLinesMissing(n, after_source, entries.size(), source.container, source.manifest);
        }
        plan.push_back(container::EntryPlan::Keep());
        continue;
      }
      const std::string& line = lines.Get(static_cast<std::int32_t>(n));
      // NULL is compared exactly, so any other text, even spaces, is taken as a file name.
      if (line == kNullLine || (line.empty() && source.route == kFormatRebuild)) {
        plan.push_back(container::EntryPlan::Keep());
      } else {
        // The line as written is kept beside the resolved path so that messages can show it as the
        // manifest has it.
        plan.push_back(container::EntryPlan::File(ResolveAgainst(source.output_folder, line), line));
      }
    }
    // This is the entry count, whether or not every entry found a line.
    if (consumed) *consumed = static_cast<std::int32_t>(entries.size());
    return plan;
  };
}

ItemFilesBeside FindItemFilesBeside(const container::Plan& plan, const std::string& manifest) {
  if (manifest.empty()) return {};
  const std::string folder = FolderPart(manifest);
  for (const container::EntryPlan& p : plan) {
    // Only entries that take a file whose path does not exist are checked, and the first with a
    // regular file of its name beside the manifest is reported.
    if (!p.TakesFile() || PathExists(p.path)) continue;
    const std::string name = FileNamePart(p.path);
    const std::string beside = JoinPath(folder, name);
    if (beside == p.path || EntryKindOf(beside) != EntryKind::kRegularFile) continue;
    // Resolving a whole path against any folder leaves it unchanged, which tells absolute lines
    // from relative ones.
    const bool whole_path = ResolveAgainst(folder, p.Shown()) == p.Shown();
    std::string advice = name + " lies beside the manifest, in " + folder;
    if (whole_path) {
      advice +=
          ", but the manifest names its item files by whole paths, which lead elsewhere whatever the output "
          "folder: extract with --relative for a manifest that moves with its item files";
    } else {
      advice +=
          ": give that folder as the output folder (omf replay -o " + folder + ") to take the item files from there";
    }
    return {p.path, advice};
  }
  return {};
}

Error ItemLinesMissing(std::int64_t index, std::int64_t lines_after_source, std::size_t entries,
                       const std::string& container, const std::string& manifest) {
  // A first line past the end gives a negative count, which is shown as 0.
  const std::int64_t lines = lines_after_source < 0 ? 0 : lines_after_source;
  std::string text = ListIndexOutOfBounds(index).what();
  text += manifest.empty() ? std::string(": ") : ": manifest " + manifest + " has ";
  text += std::to_string(lines) + (lines == 1 ? " line" : " lines") + " after the #Source: line of " + container +
          ", whose directory has " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
  return Error(text);
}

}  // namespace omf::manifest
