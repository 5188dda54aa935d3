// File streams over the system's files: POSIX descriptors, or Windows
// handles (platform/posix/, platform/win32/).
//
// Every file is opened without blocking (a FIFO or device at the name never
// hangs the program) and refused unless it is a regular file. Opens
// "without sharing" take an exclusive lock that conflicts with every other
// opener that also locks: other streams of this process as well as other
// instances of the program. On POSIX systems that is flock; on Windows a
// lock on one byte far past any end of file (LockFileEx), and the share
// mode lets others read, never write, so a virus scanner may still look at
// the file. A file that is created replaces whatever had its name: a file
// there is removed once its lock is held (so a file another opener holds
// is never clobbered) and a new file takes the name, so that neither a
// symbolic link nor a hard link at the name is ever written through.
//
// Paths are UTF-8 on every system. Errors are raised with the platform
// texts of platform/error.h and the system's reason. The stream closes its
// file on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/paths.h"

namespace omf {

// The system's handle of an open file: a descriptor on POSIX systems, a
// HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// The system's part of SetWriteBehind below.
class WriteBehindThread;
struct WriteBehindStop {
  void operator()(WriteBehindThread* thread) const noexcept;  // waits for it
};

// Bytes that the reads of a stream show in place of some of the file's
// own: a container as a pending rollback will leave it, shown without
// writing it. The file itself is not changed, and a stream with a patch
// is not mapped (MappedFile::Map gives no mapping for it).
class ReadPatch {
 public:
  virtual ~ReadPatch() = default;
  // Puts the patch's bytes over `buf`, which holds the file's `n` bytes
  // from `pos`. May be called from several threads at once.
  virtual void Apply(std::uint64_t pos, unsigned char* buf, std::size_t n) const = 0;
};

enum class OpenMode {
  kReadOnly,    // existing file, read only, without sharing
  kReadWrite,   // existing file, read and write, without sharing
  kReadShared,  // existing file, read only, other readers allowed, writers denied
};

class FileStream {
 public:
  FileStream() = default;
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();

  // Opens an existing regular file; raises "Cannot open file %s".
  static FileStream Open(const std::string& path, OpenMode mode);
  // Creates a new file at `path`, without sharing; an existing file or
  // link there is replaced by it, never written into (a file held by
  // another opener is refused as in use). Raises "Cannot create file %s".
  static FileStream Create(const std::string& path);
  // Takes over an open file (a temporary file); `path` names it in error
  // messages.
  static FileStream Adopt(NativeFile file, std::string path) { return FileStream(file, std::move(path)); }

  const std::string& Path() const { return path_; }
  // Errors name `path` from now on instead: for a temporary file written
  // for the file that will have that name.
  void ShowAs(std::string path) { path_ = std::move(path); }
  NativeFile Native() const { return file_; }
  FileIdentity Identity() const;

  std::uint64_t Size() const;
  std::uint64_t Position() const { return pos_; }
  void Seek(std::uint64_t pos) { pos_ = pos; }

  // Plain read at the current position: returns fewer bytes than asked for
  // at the end of the file. Raises "Stream read error" (naming the file)
  // on an I/O failure.
  std::size_t Read(void* buf, std::size_t n);
  // Reads exactly n bytes or raises "Stream read error".
  void ReadExact(void* buf, std::size_t n);
  // Writes exactly n bytes or raises "Stream write error".
  void Write(const void* buf, std::size_t n);

  // Positioned forms; they leave Position() alone.
  std::size_t ReadAt(std::uint64_t pos, void* buf, std::size_t n) const;
  void WriteAt(std::uint64_t pos, const void* buf, std::size_t n);

  // Writes the pieces one after another from `pos`, exactly, with as few
  // system calls as the system allows; raises "Stream write error". A
  // piece the system cannot read (bytes of a MappedFile whose file has
  // shrunk) raises "Stream read error" naming `source`, the file the
  // pieces come from (this stream's own file when it is empty).
  struct Piece {
    const void* data;
    std::size_t size;
  };
  void WriteGatherAt(std::uint64_t pos, const Piece* pieces, std::size_t count, const std::string& source = {});
  // Whether WriteGatherAt hands up to 1,024 pieces to the system in one
  // call, which copies them from where they lie; Windows has no such call
  // for cached files, and the pieces are first joined in a buffer.
#ifdef _WIN32
  static constexpr bool kGathersInTheSystem = false;
#else
  static constexpr bool kGathersInTheSystem = true;
#endif

  // Flushes the file's data to the disk; raises "Stream write error".
  void Sync();
  // Makes the file `size` bytes long; raises "Stream write error".
  void Truncate(std::uint64_t size);
  // Write-behind, for a file that will be synced: each time the writes
  // have reached `step` bytes past the last start, the disk is asked to
  // take the bytes written since (sync_file_range), so the disk works
  // while the program does and Sync() finds little left to do. The asking
  // is done by a thread of the stream's own: handing pages to the disk
  // costs processor time and can wait on a busy disk, and neither should
  // hold up the writes. Best effort: a failure shows in Sync(). 0, the
  // default, turns it off. Windows has no such call: there it does
  // nothing.
  void SetWriteBehind(std::uint64_t step) { write_behind_ = step; }
  // Closes now; further use is an error. Safe to call twice.
  void Close() noexcept;

  // From here on, reads show `patch` over the file's bytes.
  void SetReadPatch(std::shared_ptr<const ReadPatch> patch) { patch_ = std::move(patch); }
  bool Patched() const { return patch_ != nullptr; }

 private:
  FileStream(NativeFile file, std::string path) : file_(file), path_(std::move(path)) {}
  // One system call's worth at `pos`: the bytes moved, 0 at the end of the
  // file (a read) or when nothing could be written; raise on a failure.
  std::size_t ReadSome(std::uint64_t pos, char* out, std::size_t n) const;
  std::size_t WriteSome(std::uint64_t pos, const char* in, std::size_t n);
  void WriteBehind(std::uint64_t end);

  NativeFile file_ = kNoFile;
  std::string path_;
  std::uint64_t pos_ = 0;
  std::uint64_t write_behind_ = 0;
  std::uint64_t behind_from_ = 0;  // writes before this have been handed on
  std::unique_ptr<WriteBehindThread, WriteBehindStop> behind_;
  std::shared_ptr<const ReadPatch> patch_;
};

// Flushes a folder's entries (a rename or removal in it) to the disk; best
// effort. Windows cannot flush a folder: there renames are written through
// instead (MOVEFILE_WRITE_THROUGH) and this does nothing.
void SyncFolder(const std::string& folder) noexcept;

}  // namespace omf
