// The processing run over an input list, independent of any toolkit.
//
// For each input in list order the run appends "#Format: <name>" (the name
// is "OMF" for containers and empty for log files and project-list lines)
// and "#Source: <path>" to the manifest, then hands the input to
// extraction (containers) or to the manifest interpreter (log files and
// project-list lines), and moves the Total position to i * 100 / n. After
// a container run the manifest is saved as "result.log" in the output
// folder, as a whole. Stop requests are honoured between inputs and
// between the containers of a manifest; the interrupt flag inside one.
//
// A container run checks every input first (it exists, is a regular file
// and can be read) and refuses the run before any item file is written;
// then it removes the temporary files a killed run of this program left in
// the output folder, and says so. When it ends early, stopped or by a
// container's failure, result.log is still written, with the containers
// completed before that one: the lines of the interrupted or failed
// container are left out (its item files written so far stay where no file
// had their name, the files they would have replaced stay as they were, the
// one half written is removed), and a container after it has written
// nothing.
//
// Item files reach the disk before the result.log that names them: a file
// of that name already there (an earlier extraction's) is replaced only
// once every item file is on the disk, and result.log only after that
// (platform/staged_files.h). So after a kill or a power cut at any moment
// result.log is the earlier one or the new one, and each file it names is
// whole: the earlier file or the new one.
//
// The run never changes the process's current directory: relative paths
// (inputs, and the sources and item files of manifests) resolve against
// the output folder. Item files are named free of clashes across the whole
// run (container/item_naming.h), and no output of the run may replace one
// of its inputs: result.log is checked before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/input_kind.h"
#include "container/extract.h"
#include "container/replay_report.h"
#include "manifest/format_table.h"
#include "manifest/interpreter.h"
#include "manifest/item_lines.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/pending_files.h"

namespace omf::app {

inline constexpr const char* kResultLogName = "result.log";

// The state one program instance keeps across runs.
struct RunContext {
  LineList manifest;
  manifest::InterpreterState interpreter;
  std::string output_folder;
};

// Everything a run reports; the window and the command line implement it.
class RunListener : public manifest::InterpreterHost, public container::ExtractObserver {
 public:
  virtual void InputStarted(std::size_t /*index*/, std::size_t /*count*/, const std::string& /*path*/) {}
  virtual void InputDone(std::size_t /*index*/) {}
  // Only with keep_going: the input failed and its manifest lines were dropped.
  virtual void InputFailed(const std::string& /*path*/, const std::string& /*message*/) {}
  // Progress in bulk: `steps` entries passed (extracted or replayed) and
  // `files` item files of `bytes` bytes written since the last report. A
  // listener on another thread gets these instead of one call per entry.
  virtual void Advanced(std::uint64_t /*steps*/, std::uint64_t /*files*/, std::uint64_t /*bytes*/) {}
  // A container was extracted completely: what became of each of its
  // entries. Told on the run's thread, in input order.
  virtual void ContainerExtracted(const std::string& /*path*/,
                                  const std::vector<container::ExtractedEntry>& /*entries*/) {}
  // Reached through both bases.
  void Notice(const std::string& /*text*/) override {}
};

// An item that an in-place replay passes over although the plan names a
// file for it: one of type 2, which only a rebuild puts back.
inline bool PassedOverWithFile(const container::ItemReport& report) {
  return report.action == container::ItemAction::kPassedOver && !report.file.empty();
}

struct RunOptions {
  // An input that fails is reported, its manifest lines are dropped, and
  // the run goes on with the next one.
  bool keep_going = false;
  // Dry run, backup, and the interruption flag, which extraction checks too.
  container::ReplayOptions replay;
  // Item files being written are listed here until they are complete.
  PendingFiles* pending = nullptr;
  // Containers extracted at once (app/parallel_extraction.h); the result is
  // the same for every number.
  unsigned jobs = 1;
  // Extraction: the entries of each container to extract; empty for all.
  container::EntrySelector select;
  // How result.log names the item files: whole paths, or bare names that
  // resolve against the output folder of the replay.
  manifest::ItemPaths item_paths = manifest::ItemPaths::kAbsolute;
};

struct RunResult {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::uint64_t files = 0;      // item files extracted
  std::uint64_t bytes = 0;      // their bytes
  std::uint32_t replaced = 0;   // items replaced in place
  std::uint32_t unchanged = 0;  // items whose file held their bytes already
  std::uint32_t refused = 0;    // items refused in place
  std::uint32_t rebuilt = 0;    // containers rebuilt
  std::uint32_t warnings = 0;   // what a replay passed over, with a warning
  bool stopped = false;         // a stop request or the interrupt flag ended the run early
  bool interrupted = false;     // the interrupt flag, inside an input
  std::string interrupted_input;
  bool saved_manifest = false;
  bool earlier_manifest = false;     // the output folder held a result.log before the run
  std::uint64_t replaced_files = 0;  // files that were there, replaced by item files of the run
};

// The error that ended a container run without keep_going, raised once
// result.log holds the containers completed before it: the failing
// input's message, and what the run had done.
class RunFailed : public Error {
 public:
  RunFailed(const std::string& message, RunResult done) : Error(message), result(std::move(done)) {}
  RunResult result;
};

// `kind` is the kind of every input: containers are extracted, manifests
// and project lists' lines replayed; kNone processes nothing.
// Clears ctx.manifest first. Without keep_going the first error propagates:
// for containers as RunFailed, after result.log was saved with the
// containers completed before it (an input refused before the first item
// file, or a result.log that cannot be written, raise their own error);
// for manifests as it is, the manifest keeping its lines so far. Every
// error leaves as an omf::Error naming the input it concerns, out of
// memory and file-system errors included.
RunResult ProcessInputs(InputKind kind, const std::vector<std::string>& inputs, RunContext& ctx, RunListener& listener,
                        const RunOptions& options = {});

// What result.log holds after a container run that ended early:
// "result.log lists the 2 completed", or "result.log not written", and
// then, where the folder held one before, what became of that one and of
// the files it names.
std::string ResultLogAfterEarlyEnd(const RunResult& result);
// Where result.log was not written but the folder held one before: "the
// earlier one stays, and the files it names are as they were" (or how many
// files item files of the run replaced); else empty.
std::string EarlierResultLog(const RunResult& result);

// Refuses, with an omf::Error naming it, a name that result.log cannot
// hold as one line (a CR, an LF or a NUL byte in it): the output folder,
// which every item file path begins with, and each container as the input
// list gives it. An extraction run makes this check before it writes
// anything; a front end that creates the output folder first makes it
// before that.
void CheckNamesForManifest(const std::string& output_folder, const std::vector<std::string>& containers);

// Whether `folder` holds a result.log, from an extraction whose item files
// may have been edited since.
bool HoldsEarlierExtraction(const std::string& folder);

inline constexpr const char* kOverwriteQuestion =
    "The folder already holds result.log from an earlier extraction; item files there may have been edited. "
    "Overwrite them?";

}  // namespace omf::app
