// A file written as a whole: it appears complete under its name, or not at
// all, and the file it replaces survives any failure.
//
// The content goes to an anonymous temporary file in the target's folder
// (O_TMPFILE; where the file system has none, and on Windows, a file named
// ".<name>.omf-tmp-XXXXXXXXXX"), so a killed program leaves nothing. Commit
// flushes it to the disk and puts it in place: renamed over the target, or,
// for a file that must not replace anything (a backup, a journal), linked
// (on Windows: moved without replacing) under a name that must still be
// free. On Windows the move is written through and retried for a moment
// while another program (a virus scanner) holds either file. A symbolic link at the target's
// name is replaced, never followed, and a target that is not a regular file
// (a folder, a FIFO) is refused with "Cannot create file %s". Without
// Commit (an error, an early return) the temporary file is dropped. While
// the replacement is written the target is locked like any opening without
// sharing, so a target that another opener holds is refused. Named
// temporary files that a killed run left for the same target are removed.
//
// A file that is about to become worthless (the undo record an in-place
// replay replaces with its own journal) can be given as `reuse`: where the
// system allows it (POSIX), that file, if it is a regular file of this
// user with no other name, is renamed to the named temporary file and
// written over, so its blocks carry the new content. Freeing a large file
// and allocating another of its size costs far more than writing over it
// (ext4: a quarter of a second for 512 MiB each). From then on the reused
// file is gone whether or not Commit follows (Reused() tells); the writer
// must write it whole again and cut it to its length (FileStream::Truncate).
#pragma once

#include <string>

#include "platform/file_stream.h"

namespace omf {

class ReplacingFile {
 public:
  enum class Placement {
    kReplace,    // renamed over whatever file has the name
    kCreateNew,  // the name must be free at Commit, else "Cannot create file"
  };

  explicit ReplacingFile(const std::string& target, Placement placement = Placement::kReplace,
                         const std::string& reuse = {});
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  FileStream& Stream() { return temp_; }

  // Flushes to the disk and puts the file in place.
  void Commit();

  // The file given as `reuse` was taken over (and is gone under its name).
  bool Reused() const { return reused_; }

 private:
  std::string target_;
  Placement placement_;
  std::string named_temp_;  // only where the file system has no O_TMPFILE
  FileStream temp_;
  NativeFile target_lock_ = kNoFile;
  bool committed_ = false;
  bool reused_ = false;
};

// The checks ReplacingFile makes of its target before it writes anything:
// raises "Cannot create file %s" where it would. For dry runs.
void CheckReplaceable(const std::string& target,
                      ReplacingFile::Placement placement = ReplacingFile::Placement::kReplace);

// Writes `content` to `target` as a whole (kReplace).
void WriteWholeFile(const std::string& target, const std::string& content);

}  // namespace omf
