// The manifest interpreter: replays a manifest against its containers.
//
// Lines are walked in order. "#Format:" chooses the route for the sources
// that follow (OMF in place, EOMF rebuild, any other name none);
// "#Source:" opens its container for reading and writing without sharing
// (a path that matches nothing is passed over) and, for OMF or EOMF, hands
// the item lines after it to the handler, which returns the index of the
// first line after them. That line is interpreted next, so a hand-made manifest whose next
// "#Format:" or "#Source:" directly follows the item lines replays as
// written. Each directive line is replaced by its argument as it is read.
//
// Relative paths (sources, item files) resolve against the output folder.
// What is passed over is said: a source that does not exist, a source
// reached while the format is neither OMF nor EOMF, an EOMF item line that
// names a missing file, a manifest without any "#Source:" line, an OMF
// item line of a type 2 item whose file was edited (or is missing), which
// only a rebuild puts back; each is a warning and counts in
// InterpretResult::warnings. An unfinished in-place
// replay of a source is rolled back before the source is opened.
#pragma once

#include <cstdint>
#include <string>

#include "container/replay_report.h"
#include "manifest/format_table.h"
#include "manifest/line_list.h"

namespace omf::manifest {

// What the interpreter needs of its surroundings besides files.
class InterpreterHost : public container::ReplayObserver {
 public:
  virtual void SetCurrentMessage(const std::string& /*text*/) {}
  // Progress through the file's lines, 0 to 100.
  virtual void SetTotalPosition(int /*percent*/) {}
  // One line interpreted.
  virtual void LineDone() {}
  // A container named by "#Source:" is about to be replayed.
  virtual void SourceStarted(const std::string& /*path*/, ManifestFormat /*route*/) {}
  // It has been replayed: `summary` is one line for the user that names
  // the container and says what became of its items ("scene.omf: 12 items
  // replaced in place, 3 unchanged, 1 refused", "scene.omf rebuilt into
  // /out: 40 items, 12.3 MiB").
  virtual void SourceDone(const std::string& /*path*/, const std::string& /*summary*/) {}
  // Asked after each replayed container: true ends the interpretation there.
  virtual bool StopRequested() { return false; }
};

// The interpreter's working state; it lives in the run's context so the
// lines of the last file interpreted stay readable after a call.
struct InterpreterState {
  LineList script_lines;
  ManifestFormat format = kFormatUnknown;
  std::string source_path;
};

struct InterpretResult {
  std::uint32_t sources = 0;    // containers handed to a handler
  std::uint32_t replaced = 0;   // items written in place
  std::uint32_t unchanged = 0;  // items whose file held their bytes already: compared, not written
  std::uint32_t refused = 0;    // items refused in place
  std::uint32_t rebuilt = 0;    // containers rebuilt
  std::uint32_t warnings = 0;   // sources, lines or manifests passed over, with a warning
  bool stopped = false;
};

// Errors: "Cannot open file %s" (the manifest, a source container, an item
// file), a manifest that holds a NUL byte (before anything is replayed),
// "List index out of bounds (%d)", CorruptContainer, and those of the
// handlers. The source container is released on every path.
InterpretResult InterpretManifest(const std::string& path, const std::string& output_folder, InterpreterState& state,
                                  InterpreterHost& host, const container::ReplayOptions& options = {});

}  // namespace omf::manifest
