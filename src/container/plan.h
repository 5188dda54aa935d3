// Plans: what a replay does with each directory entry's data.
//
// A plan holds one EntryPlan per directory entry, in directory order: keep
// the entry's data, or take an item file's bytes. The operations that write
// a container (in-place replacement, rebuild, the replacement of one item)
// take a plan and report an outcome per entry (container/replay_report.h);
// how a plan was made (a manifest's item lines, a choice in the item
// browser, the command line) is no concern of theirs.
//
// Entries that share an item record change one item: their plans are
// applied in directory order, each against the item as the earlier ones
// leave it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace omf::container {

struct ScannedEntry;

struct EntryPlan {
  enum class Take : std::uint8_t {
    kKeep,  // the entry keeps its data; no file is looked up
    kFile,  // the entry takes the bytes of `path`
  };
  Take take = Take::kKeep;
  // The item file, as a path the system can open (resolved by whoever made
  // the plan).
  std::string path;
  // The item file as the user named it (a manifest's line, a command-line
  // argument): used in messages and reports. Empty: `path`.
  std::string shown;
  // The file's size when the plan was made, where it was looked at then;
  // the operation refuses a file whose size has changed since.
  std::optional<std::uint64_t> size;

  static EntryPlan Keep() { return {}; }
  static EntryPlan File(std::string path, std::string shown = {}) {
    EntryPlan plan;
    plan.take = Take::kFile;
    plan.path = std::move(path);
    plan.shown = std::move(shown);
    return plan;
  }
  bool TakesFile() const { return take == Take::kFile; }
  // The name for messages.
  const std::string& Shown() const { return shown.empty() ? path : shown; }
};

// One EntryPlan per directory entry.
using Plan = std::vector<EntryPlan>;

// Gives a container's plan once its directory has been read and checked:
// one EntryPlan per entry of `entries`. It may raise an error (a manifest
// with too few lines); nothing has been written by then.
using PlanSource = std::function<Plan(const std::vector<ScannedEntry>& entries)>;

// A PlanSource that gives `plan`, which must have one entry per directory
// entry.
PlanSource FixedPlan(Plan plan);

}  // namespace omf::container
