// Item extraction: every item of a container to an item file, with one
// outcome per directory entry. Turning outcomes into manifest lines is the
// manifest layer's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/item_naming.h"
#include "container/verify.h"
#include "platform/interrupt.h"
#include "platform/large_buffer.h"
#include "platform/paths.h"
#include "platform/pending_files.h"
#include "platform/staged_files.h"

namespace omf::container {

// Told about each entry as extraction passes it (progress, counters).
class ExtractObserver {
 public:
  virtual ~ExtractObserver() = default;
  // The check before the first item file: `done` of `total` bytes passed
  // (every few MiB, and once with done == total).
  virtual void Checking(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // Called once the container has been checked, before the first entry:
  // its entries, and the bytes of the item files about to be written.
  virtual void ExtractionStarted(std::uint64_t /*entries*/, std::uint64_t /*data_bytes*/) {}
  // A large item file is being written: `done` of its `total` bytes so far
  // (every kCopyReportStep bytes; not for items smaller than that).
  virtual void ItemCopying(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // An item file was written completely.
  virtual void ItemWritten(const std::string& /*path*/, std::uint64_t /*bytes*/) {}
  // An entry was passed (written, shared or without data).
  virtual void EntryDone() {}
  // Something the user should know that is no fault (a rolled-back replay).
  virtual void Notice(const std::string& /*text*/) {}
};

// How often ExtractObserver::ItemCopying reports on a large item.
inline constexpr std::uint64_t kCopyReportStep = std::uint64_t{16} << 20;

enum class EntryOutcome {
  kNoData,   // a type without data: no file
  kWritten,  // its item file was written
  kShared,   // it names the item record of an earlier entry, whose file it shares
  kLeftOut,  // not selected: no file
};

struct ExtractedEntry {
  std::uint32_t index = 0;
  std::uint32_t item_id = 0;
  std::uint32_t item_type = 0;
  EntryOutcome outcome = EntryOutcome::kNoData;
  std::string path;         // the item file, for kWritten and kShared
  std::uint64_t bytes = 0;  // its size
};

struct ExtractResult {
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Chooses the entries to extract from the checked container: one flag per
// entry, false leaves it out. It may raise an omf::Error (an entry asked for
// that is not there), which ends the extraction before any file is written.
using EntrySelector = std::function<std::vector<bool>(const std::string& container_path, const ContainerScan& scan)>;

struct ExtractOptions {
  // Checked inside long walks and copies (Interrupted).
  const InterruptFlag* interrupt = nullptr;
  // The item file being written is listed here while it is incomplete.
  PendingFiles* pending = nullptr;
  // The run's names; null names the items of this container alone.
  ItemNaming* naming = nullptr;
  // The run's item files, which it commits before it writes the manifest
  // that names them (platform/staged_files.h); null: the extraction of this
  // container commits its own at its end (also when it fails: what was
  // written whole is in place).
  StagedFiles* staging = nullptr;
  // An item file whose path leads to one of these is refused before any
  // file is written ("Cannot create file %s").
  const InputFiles* inputs = nullptr;
  // One flag per directory entry: false leaves the entry out. Null: all.
  const std::vector<bool>* selected = nullptr;
  // Asked once the container is checked; takes the place of `selected`.
  EntrySelector select;
};

// One container's extraction in its three steps, so that a run over
// several containers can check and write them in parallel while it names
// their items in argument order. ExtractItems takes the three in a row.
class ContainerExtraction {
 public:
  // Opens the container read-only, shared with other readers but no writer
  // (rolling back an unfinished replay first), and checks all of it.
  ContainerExtraction(const std::string& container_path, const ExtractOptions& options, ExtractObserver* observer);
  // Claims the names of the item files (options.naming is not used here):
  // where the run named this container's items before (the same file given
  // again), they keep those names.
  void Name(ItemNaming& naming);
  // Checks the names against the inputs, then writes the items, but for
  // those whose item file the run has written already (the same container
  // given again): their entries share it.
  ExtractResult Write(const std::string& output_folder, std::vector<ExtractedEntry>& outcomes);

 private:
  ExtractResult WriteStaged(const std::string& output_folder, StagedFiles& staging,
                            std::vector<ExtractedEntry>& outcomes);
  void WriteEntries(const std::vector<std::string>& paths, StagedFiles& staging, std::vector<ExtractedEntry>& outcomes,
                    ExtractResult& result);

  ExtractOptions options_;
  ExtractObserver* observer_;
  std::optional<ContainerFile> file_;
  FileIdentity identity_;
  ContainerScan scan_;
  std::vector<bool> chosen_;  // what options.select chose
  ItemNaming* naming_ = nullptr;
  std::vector<std::string> names_;
  LargeBuffer copy_buffer_;  // of the copies that read their stretches
};

// Opens the container read-only, shared with other readers but no writer
// (rolling back an unfinished replay first), checks all of it, names the item files, checks
// that none of them is an input, then writes each item of type 2, 25 or 90
// to its file in `output_folder` (a file of that name from an earlier run,
// or a symbolic or hard link at the name, is replaced by a new file once
// the new one is on the disk: platform/staged_files.h).
// `outcomes` receives one element per entry, in walk order.
//
// Errors: "Cannot open file %s" for the container, CorruptContainer and
// "Cannot create file %s" for an input before any file is written, then
// "Cannot create file %s" for an item file, "Stream write error",
// Interrupted. On an error the outcomes so far stay in `outcomes`; the item
// files written whole stay where their names were free, the files they
// were to replace stay as they were, and a half-written one is removed.
ExtractResult ExtractItems(const std::string& container_path, const std::string& output_folder,
                           const ExtractOptions& options, ExtractObserver* observer,
                           std::vector<ExtractedEntry>& outcomes);

}  // namespace omf::container
