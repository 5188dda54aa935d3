// What the two replay routes tell about each item they pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace omf::container {

// The item line that keeps its item as it is, in both replays, whatever
// files exist: it names no file.
inline constexpr std::string_view kKeepLine = "NULL";

enum class ItemAction {
  kReplaced,    // in place: the item file's bytes went into the item's chain
  kKept,        // in place: the line is "NULL"; rebuild: no file matches the line
  kRefused,     // in place: the item file is longer than the item's data
  kPassedOver,  // in place: a type the route does not handle
  kFromFile,    // rebuild: the item takes the item file's bytes
};

struct ItemReport {
  std::uint32_t index = 0;  // directory entry
  std::uint32_t item_id = 0;
  std::uint32_t item_type = 0;
  ItemAction action = ItemAction::kKept;
  std::string line;            // the item line, when it was read
  std::uint64_t old_size = 0;  // DataSize before
  std::uint64_t new_size = 0;  // DataSize after (or that it would have)
  // kReplaced by an item file that holds the item's bytes already: it was
  // compared, and nothing was written.
  bool unchanged = false;
};

class ReplayObserver {
 public:
  virtual ~ReplayObserver() = default;
  // A container's replay begins: this many entries will be reported.
  virtual void ItemsAhead(std::uint64_t /*entries*/) {}
  virtual void Item(const ItemReport& /*report*/) {}
  // A refused or skipped item, with the reason; the run goes on.
  virtual void Warning(const std::string& /*message*/) {}
  // Something the user should know that is no fault (a rolled-back replay,
  // where a backup went).
  virtual void Notice(const std::string& /*text*/) {}
};

// What one run has done so far, for the rules that span its containers.
struct ReplaySession {
  std::set<FileIdentity> backed_up;  // containers backed up in this run
  // Containers rebuilt in this run, each as its folder's identity and its
  // name as the file system compares names (container/rebuild.cpp), so
  // that another path to the same entry (a letter case that the file
  // system does not tell apart, a linked folder) is the same target.
  std::set<std::string> rebuild_targets;
  // Dry runs: the DataSize each item (container, first entry of its item
  // record) replaced in place would have by now, so that a container named
  // again is checked as the real run would find it.
  std::map<std::pair<FileIdentity, std::uint32_t>, std::uint64_t> dry_run_sizes;
};

struct ReplayOptions {
  // Make every check and report, write and create nothing.
  bool dry_run = false;
  // In place: back the container up (container/backup.h) before its first
  // write in this run.
  bool backup = false;
  // Checked inside long walks and copies; the work stops with Interrupted.
  const InterruptFlag* interrupt = nullptr;
  // Relative item-file paths in the manifest resolve against this folder.
  std::string item_folder;
  // Outputs whose path leads to one of these are refused.
  const InputFiles* inputs = nullptr;
  // Shared by the containers of one run; null: each container alone.
  ReplaySession* session = nullptr;
  // The manifest the item lines come from, for messages; may be empty.
  std::string manifest;
};

const char* ActionName(ItemAction action);

// The error of a replay whose container has more entries than there are
// lines after its "#Source:" line: "List index out of bounds (<index>)",
// then the manifest, the container, and how many lines it has against how
// many entries.
[[nodiscard]] Error ItemLinesMissing(std::int64_t index, std::int64_t lines_after_source, std::size_t entries,
                                     const std::string& container, const std::string& manifest);

}  // namespace omf::container
