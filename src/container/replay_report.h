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

enum class ItemAction {
  kReplaced,    // in place: the item file's bytes went into the item's chain
  kKept,        // the plan keeps the item; rebuild: also a planned file that does not exist
  kRefused,     // in place: the item file is longer than the item's data
  kPassedOver,  // in place: a type the route does not handle
  kFromFile,    // rebuild: the item takes the item file's bytes
};

// What a replay does, or would do, with one entry, in the words that
// `omf status`, dry runs and the item browser use (StatusWords).
enum class EntryStatus : std::uint8_t {
  kUnchanged,          // the item file holds the item's bytes already
  kInPlace,            // edited: goes back in place
  kInRebuild,          // edited: goes back in the rebuild
  kTooLong,            // edited, but longer than the item's data: refused in place
  kPlainNeedsRebuild,  // edited, type 2: only a rebuild puts it back
  kFileMissing,        // the planned item file does not exist
  kNoData,             // the entry has no data a replay could change
  kKept,               // the plan keeps the item's data
};

// "unchanged", "edited, goes back in place", ...
const char* StatusWords(EntryStatus status);
// "unchanged", "in_place", ...: the status in JSON documents.
const char* StatusKey(EntryStatus status);
// Whether the entry is one a user edited and that goes back.
bool GoesBack(EntryStatus status);
// Whether a replay passes the entry over although its file says otherwise:
// too long, type 2 in place, file missing.
bool PassedOverEdit(EntryStatus status);

struct ItemReport {
  std::uint32_t index = 0;  // directory entry
  std::uint32_t item_id = 0;
  std::uint32_t item_type = 0;
  ItemAction action = ItemAction::kKept;
  // The item file as the plan names it (as the user gave it); empty where
  // the plan keeps the item.
  std::string file;
  std::uint64_t old_size = 0;  // DataSize before
  std::uint64_t new_size = 0;  // DataSize after (or that it would have)
  // kReplaced by an item file that holds the item's bytes already: it was
  // compared, and nothing was written.
  bool unchanged = false;
  EntryStatus status = EntryStatus::kKept;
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
  // The items this run has replaced in place so far (written, not found
  // unchanged; in a dry run, those it would have), each by its container
  // and the first entry of its item record: the item file whose bytes it
  // holds by then, and its DataSize. A later section of the run that names
  // the item again is planned against them: a dry run takes the item as
  // they leave it, as the real run would find it, and an item file with
  // other bytes for it is named in a warning.
  struct ReplacedItem {
    std::string file;  // as the plan names it
    std::string path;  // resolved
    std::uint64_t data_size = 0;
  };
  std::map<std::pair<FileIdentity, std::uint32_t>, ReplacedItem> replaced;

  // Whether an earlier section of this run wrote items of the container
  // `file` in place (in a dry run, would have).
  bool WroteInPlace(const FileIdentity& file) const {
    const auto it = replaced.lower_bound({file, 0});
    return it != replaced.end() && it->first.first == file;
  }
};

struct ReplayOptions {
  // Make every check and report, write and create nothing.
  bool dry_run = false;
  // In place: back the container up (container/backup.h) before its first
  // write in this run, also where every item file turns out to hold its
  // item's bytes already...
  bool backup = false;
  // ...but then not, with this: only a container that is written.
  bool backup_only_when_writing = false;
  // Checked inside long walks and copies; the work stops with Interrupted.
  const InterruptFlag* interrupt = nullptr;
  // With dry_run: classify rather than refuse. A planned item file that
  // does not exist is reported kFileMissing and the replay goes on, where
  // a dry run stops as the replay itself would.
  bool classify = false;
  // Outputs whose path leads to one of these are refused.
  const InputFiles* inputs = nullptr;
  // Shared by the containers of one run; null: each container alone.
  ReplaySession* session = nullptr;
};

const char* ActionName(ItemAction action);

}  // namespace omf::container
