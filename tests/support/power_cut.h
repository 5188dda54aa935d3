// Test-only: the states of a folder that a power cut (or a kill) after any
// step of a recorded run may leave, from the tree before the run and the
// run's operations (support/change_recorder.h).
//
// What is durable: a file's bytes and size once the file was synced; a
// name (a file made under it, a link, a rename, a removal, a folder made)
// once every folder it touches was synced after it; everything at a flush
// of the whole file system. Before that:
//  - a kill keeps every step;
//  - a cut that keeps only what is durable keeps each file as it was at
//    its last sync (a file made by the run and never synced is empty) and
//    only the durable names;
//  - a mixed cut (seeded) keeps each 4 KiB page of a file at its synced
//    version or as any later write to it left it, the file's size any size
//    it had since, and of the names not yet durable a random first few,
//    in the order they were made (as journaling file systems commit them).
// A name whose folder the state does not have is gone with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/change_recorder.h"

namespace omf::testing {

enum class Cut {
  kKill,    // every step of the prefix
  kSynced,  // only what was durable
  kMixed,   // durable, plus a seeded choice of the rest, page by page
};

struct CrashState {
  std::set<std::string> folders;
  std::map<std::string, int> names;  // path: file
  std::map<int, Bytes> contents;     // of each file that has a name
  // Equal states have equal keys.
  std::uint64_t Key() const;
};

class PowerCutModel {
 public:
  PowerCutModel(const FileTree& before, std::vector<FileOperation> operations);

  std::size_t Steps() const { return operations_.size(); }
  // The state a cut after the first `steps` operations may leave.
  CrashState After(std::size_t steps, Cut cut, std::uint32_t seed = 0) const;
  // "write of 4 bytes at 16404 to C.omf", the `step`th operation (from 1).
  std::string Describe(std::size_t step) const;
  // The numbers of steps to cut after: 0 to Steps(), or, past `most`, each
  // step that is not a write and the one before it, the first and the
  // last, and writes evenly spread between them.
  std::vector<std::size_t> CutPoints(std::size_t most) const;

 private:
  struct File {
    Bytes initial;                                           // before the run (empty for a new file)
    std::vector<std::pair<std::size_t, std::string>> names;  // the name it got at each step
    std::vector<std::size_t> changes;                        // its writes and resizes, by step
    std::vector<std::size_t> syncs;                          // steps after which it is durable
  };
  struct NameStep {
    std::size_t step;
    std::size_t durable = 0;  // the step that made it durable; 0: none yet
    std::set<std::string> waiting;
  };

  // The file's bytes after the first `steps` operations.
  Bytes Content(int file, std::size_t steps) const;
  // The last step, at most `steps`, after which the file was durable (0: before the run).
  std::size_t LastSync(int file, std::size_t steps) const;
  Bytes Mixed(int file, std::size_t steps, std::uint64_t& random) const;
  // The name the file had last at `step`.
  std::string Label(int file, std::size_t step) const;

  FileTree before_;
  std::vector<FileOperation> operations_;
  std::vector<File> files_;
  std::vector<NameStep> names_;
};

}  // namespace omf::testing
