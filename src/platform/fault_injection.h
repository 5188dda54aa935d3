// A seam for tests: every open for writing, write, sync, rename and removal
// the platform layer makes asks the installed injector first, which may
// make it fail (a full disk, a read-only medium, a failing device) or end
// the process between two steps (a kill). Once a step that changes the
// file system is done, the injector is told what it changed, with the
// bytes written (FileChange below), so that a test can record every change
// a run makes in the order it made them and build from them the states a
// power cut may leave. The program itself installs none, and then each
// step costs one atomic load: a step reads the injector once (FaultStep)
// and both asks and tells that one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

namespace omf {

enum class FaultSite {
  kOpenForWriting,  // an existing file opened to be written in place (a container)
  kWrite,           // a write into a file
  kSync,            // a file flushed to the disk
  kRename,          // a finished file put in place under its name
  kRemove,          // a file removed (a journal once its replay is done)
};

// What a step changed, once it is done. `file` is the open file a change
// concerns (its identity tells which file a name leads to); paths are as
// the step used them.
enum class FileChange {
  kCreated,           // `file` is a new, empty file under the name `path`
  kCreatedUnnamed,    // `file` is a new, empty file without a name, in the folder `path`
  kOpenedForWriting,  // `file` is the existing file at `path`, opened to be written
  kWritten,           // `file` got the bytes of `pieces`, one after another, from `position`
  kResized,           // `file` was made `position` bytes long
  kFileSynced,        // `file`'s bytes and size are on the disk
  kFolderSynced,      // the names in the folder `path` are on the disk
  kFileSystemSynced,  // everything written to the file system that holds `path` is on the disk
  kRenamed,           // the file named `path` is now named `to`, replacing what had that name
  kLinked,            // `file` (where given, else the file named `path`) has the further name `to`
  kRemoved,           // the name `path` (a file, or a folder with all it holds) is gone
  kFolderCreated,     // the folder `path` was made
};

struct FileEvent {
  FileChange change = FileChange::kWritten;
  std::string_view path = {};
  std::string_view to = {};
  const FileStream* file = nullptr;
  std::uint64_t position = 0;
  std::span<const FileStream::Piece> pieces = {};
};

class FaultInjector {
 public:
  virtual ~FaultInjector() = default;
  // 0 lets the step go on; an errno value makes it fail with that reason.
  virtual int At(FaultSite site, const std::string& path) = 0;
  // A step is done; may be told from any thread, each step once.
  virtual void Done(const FileEvent& /*event*/) {}
};

// Installs `injector` for the whole process; nullptr removes it.
void SetFaultInjector(FaultInjector* injector);

// The injector installed now, null without one: one atomic load.
FaultInjector* InstalledInjector();

// What the installed injector says of a step: 0 without an injector.
int InjectedFault(FaultSite site, const std::string& path);

// One step of the platform layer: reads the injector once, asks it
// before the step and tells it what the step changed.
class FaultStep {
 public:
  // `watched` false: a step that nothing is told of (a read-only open),
  // which costs nothing.
  explicit FaultStep(bool watched = true) : injector_(watched ? InstalledInjector() : nullptr) {}

  int Fault(FaultSite site, const std::string& path) const {
    return injector_ == nullptr ? 0 : injector_->At(site, path);
  }
  // Whether anything listens: what only a listener needs is worked out
  // only then.
  bool Watched() const { return injector_ != nullptr; }
  void Done(const FileEvent& event) const {
    if (injector_ != nullptr) injector_->Done(event);
  }

 private:
  FaultInjector* injector_;
};

}  // namespace omf
