// Item lines turned into a container's plan.
//
// The lines after a "#Source:" line, one per directory entry, say what the
// replay does with each entry: "NULL" keeps its data (no file is looked
// up), any other line names its item file, relative to the output folder.
#pragma once

#include <cstdint>
#include <string>

#include "container/plan.h"
#include "manifest/format_table.h"
#include "manifest/line_list.h"
#include "platform/error.h"

namespace omf::manifest {

struct ItemLinesSource {
  const LineList* lines = nullptr;
  std::int32_t first_line = 0;  // the line after "#Source:"
  ManifestFormat route = kFormatInPlace;
  std::string output_folder;  // relative item files resolve against it
  std::string manifest;       // for messages; may be empty
  std::string container;      // for messages
};

// The plan the item lines give, for a container whose directory turns out
// to have `entries` entries.
//
// In place, an entry of type 25 or 90 needs a line: one past the last line
// is "List index out of bounds (<index>)" (ItemLinesMissing); other entries
// without a line keep their data. A rebuild needs a line for every entry.
// An empty line keeps its entry in a rebuild; in place it names the output
// folder, which cannot be opened as an item file.
//
// `consumed` is set to the number of lines the plan takes (one per entry).
container::PlanSource PlanFromItemLines(const ItemLinesSource& source, std::int32_t* consumed = nullptr);

// Item files that are missing where the item lines lead them, while files
// of their names lie beside the manifest: a manifest moved or copied
// together with its item files.
struct ItemFilesBeside {
  std::string missing;  // the first such item file, as the plan resolves it
  std::string advice;   // one sentence: where they lie and how to use them
  bool Found() const { return !missing.empty(); }
};

// Looks through the item files that `plan` takes for one that does not
// exist but whose name lies beside `manifest`. Relative lines resolve
// against the output folder, so the advice names the manifest's folder as
// the output folder; whole paths stay where they lead, so it says that
// they do and how a manifest that moves is made.
ItemFilesBeside FindItemFilesBeside(const container::Plan& plan, const std::string& manifest);

// The error of a replay whose container has more entries than there are
// lines after its "#Source:" line: "List index out of bounds (<index>)",
// then the manifest, the container, and how many lines it has against how
// many entries.
[[nodiscard]] Error ItemLinesMissing(std::int64_t index, std::int64_t lines_after_source, std::size_t entries,
                                     const std::string& container, const std::string& manifest);

}  // namespace omf::manifest
