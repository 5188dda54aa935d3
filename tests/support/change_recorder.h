// Test-only: what a run changes in the files under one folder, recorded
// through the platform's fault seam (FaultInjector::Done) with the bytes
// written, in the order the steps were done. The power-cut model
// (support/power_cut.h) builds crash states from it.
//
// Files are numbered: those of the tree before the run first, in the
// order of their paths, then each file the run makes, as it makes it. A
// file is known by its identity while it is open, so a write reaches the
// right file whatever its name is at the time (an anonymous journal, a
// file renamed meanwhile). Paths are relative to the folder, names joined
// with "/"; "" is the folder itself. Steps outside the folder are left
// out.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "support/container_builder.h"

namespace omf::testing {

// The folders and files under a folder, by relative path.
struct FileTree {
  struct File {
    FileIdentity identity;
    Bytes bytes;
  };
  std::set<std::string> folders;  // the folder itself not among them
  std::map<std::string, File> files;
};

// Reads the tree under `root`; raises std::runtime_error on anything but
// folders and regular files.
FileTree ReadTree(const std::string& root);

// `relative` (names joined with "/") under `root`, with native separators.
std::string UnderRoot(const std::string& root, const std::string& relative);

struct FileOperation {
  enum class Kind {
    kCreate,         // a new, empty file `file` under the name `path`
    kCreateUnnamed,  // a new, empty file `file` without a name, in the folder `path`
    kOpen,           // the existing file `file` at `path` opened for writing
    kWrite,          // `data` written into `file` at `position`
    kResize,         // `file` made `position` bytes long
    kSyncFile,       // `file`'s bytes and size made durable
    kSyncFolder,     // the names in the folder `path` made durable
    kSyncAll,        // everything made durable (a flush of the whole file system)
    kRename,         // `file`, named `path`, renamed to `to`, replacing what had that name
    kLink,           // `file` given the further name `to`
    kRemove,         // the name `path` removed (`file`, or -1: a folder and all it holds)
    kMakeFolder,     // the folder `path` made
  };
  Kind kind;
  int file = -1;
  std::string path;
  std::string to;
  std::uint64_t position = 0;
  Bytes data;
};

class ChangeRecorder : public FaultInjector {
 public:
  // Records steps under `root` (as the run spells it: native separators),
  // which held `before` when the run began.
  ChangeRecorder(std::string root, const FileTree& before);

  int At(FaultSite /*site*/, const std::string& /*path*/) override { return 0; }
  void Done(const FileEvent& event) override;

  std::vector<FileOperation> Operations() const;
  // What the recorder could not place (a file opened that it does not
  // know); empty when the record is whole.
  std::vector<std::string> Problems() const;

 private:
  std::optional<std::string> Relative(std::string_view path) const;
  // The number of an open file that the record knows; -1 otherwise.
  int Known(const FileStream* file) const;
  int NameOf(const std::string& path) const;
  int MakeFile(const FileStream* file);

  std::string root_;
  std::string root_key_;  // NameKey(root_ + separator)
  mutable std::mutex mutex_;
  std::map<FileIdentity, int> open_;  // identity of each file the record knows
  std::map<std::string, int> names_;  // the files under their names now
  int next_file_ = 0;
  std::vector<FileOperation> operations_;
  std::vector<std::string> problems_;
};

}  // namespace omf::testing
