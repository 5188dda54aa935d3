// What replaying a manifest would do, entry by entry, without writing:
// for `omf status` and the item browser's Status column.
//
// Each container a "#Source:" line names is classified as the replay would
// find it (container/replay_report.h: EntryStatus): an item file that
// holds the item's bytes already is unchanged, an edited one goes back in
// place or in the rebuild, or is passed over (too long, type 2 in place, a
// missing file). A container that cannot be read ends the classification
// there, as it would end the replay, with its error kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "container/replay_report.h"
#include "manifest/format_table.h"
#include "manifest/interpreter.h"
#include "platform/interrupt.h"

namespace omf::app {

struct ContainerStatus {
  std::string path;  // the container, as its "#Source:" line resolves
  manifest::ManifestFormat route = manifest::kFormatInPlace;
  std::vector<container::ItemReport> entries;  // in directory order
  std::vector<std::string> warnings;           // said while it was classified
  std::vector<std::string> notices;
  std::string summary;  // one line, as the replay's dry run says it
  std::string error;    // it could not be classified: why
  bool done = false;    // classified to its end

  // How many entries have `status`.
  std::uint64_t Count(container::EntryStatus status) const;
  // Entries a replay would pass over although their file was edited.
  std::uint64_t PassedOver() const;
};

struct ManifestStatus {
  std::string manifest;
  std::vector<ContainerStatus> containers;
  std::vector<std::string> warnings;  // about the manifest, not one container
  std::string error;                  // the manifest or a container could not be read
  bool stopped = false;

  // Whether everything edited would go back: no error, no entry passed
  // over, no warning.
  bool AllGoesBack() const;
};

// Classifies every container of the manifest at `path`; relative paths
// resolve against `output_folder`, as the replay's do. `progress` is told
// what the interpreter tells a host (messages, positions, stop requests);
// may be null. Errors are kept in the result, never raised, but Interrupted
// is raised when `interrupt` is set.
ManifestStatus ClassifyManifest(const std::string& path, const std::string& output_folder,
                                const InterruptFlag* interrupt = nullptr,
                                manifest::InterpreterHost* progress = nullptr);

// The containers the "#Source:" lines of the manifest at `path` name,
// resolved against `output_folder` as the replay resolves them, each once,
// in order. Raises omf::Error when the manifest cannot be read.
std::vector<std::string> ManifestContainers(const std::string& path, const std::string& output_folder);

// "2 edited, go back in place; 1 edited but too long; 37 unchanged": the counts of
// a container's entries by status, the ones a user edited first.
std::string StatusSummary(const ContainerStatus& status);

}  // namespace omf::app
