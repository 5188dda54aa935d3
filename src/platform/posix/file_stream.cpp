#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/fault_injection.h"

namespace omf {
namespace {

int Fd(NativeFile file) { return static_cast<int>(file); }

// Opens `path` with `flags` without blocking, refuses anything but a
// regular file and takes the lock. Returns -1 on any failure, with nothing
// left open and the reason in `reason` (and the open's errno in
// `open_error`, 0 when the open itself succeeded).
int OpenLocked(const std::string& path, int flags, int lock, std::string& reason, int& open_error) {
  // An open that creates the file (O_CREAT | O_EXCL) fails on any name
  // already taken, so what it opens is the new, empty regular file: it
  // cannot block, and its type needs no check. That spares three of the
  // seven system calls an item file costs (each 1-2 us in a virtual
  // machine, thousands of item files per extraction).
  const bool created = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const int nonblocking = created ? 0 : O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | nonblocking | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  open_error = fd < 0 ? errno : 0;
  if (fd < 0) {
    // A FIFO opened for writing with no reader, or a device without one.
    reason = errno == ENXIO ? kNotRegularFile : SystemReason(errno);
    return -1;
  }
  struct stat st {};
  if (!created && ::fstat(fd, &st) != 0) {
    reason = SystemReason(errno);
  } else if (!created && !S_ISREG(st.st_mode)) {
    reason = kNotRegularFile;
  } else if (::flock(fd, lock | LOCK_NB) != 0) {
    reason = errno == EWOULDBLOCK ? kInUse : SystemReason(errno);
  } else {
    // Regular files never block; later reads and writes need no flag.
    if (nonblocking != 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

FileStream FileStream::Open(const std::string& path, OpenMode mode) {
  if (path.empty()) throw CannotOpenFile(path, SystemReason(ENOENT));
  const FaultStep step(mode == OpenMode::kReadWrite);
  if (const int fault = step.Fault(FaultSite::kOpenForWriting, path)) throw CannotOpenFile(path, SystemReason(fault));
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  const int lock = mode == OpenMode::kReadShared ? LOCK_SH : LOCK_EX;
  std::string reason;
  int open_error = 0;
  const int fd = OpenLocked(path, flags, lock, reason, open_error);
  if (fd < 0) throw CannotOpenFile(path, reason);
  FileStream stream(fd, path);
  step.Done({.change = FileChange::kOpenedForWriting, .path = path, .file = &stream});
  return stream;
}

namespace {

// Frees the name `path` for a new file: a symbolic link there (dangling or
// not) is removed, and so is a regular file, once no other opener holds it
// (its lock is taken first), so that a file hard-linked at the name keeps
// its bytes. Anything else at the name is refused.
void FreeName(const std::string& path, const FaultStep& step) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // gone meanwhile
    throw CannotCreateFile(path, SystemReason(errno));
  }
  if (S_ISDIR(st.st_mode)) throw CannotCreateFile(path, SystemReason(EISDIR));
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) throw CannotCreateFile(path, kNotRegularFile);
  int held = -1;
  if (S_ISREG(st.st_mode)) {
    constexpr int kHold = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    held = ::open(path.c_str(), O_RDONLY | kHold);
    if (held < 0 && errno == EACCES) held = ::open(path.c_str(), O_WRONLY | kHold);  // a file we may only write
    if (held < 0) {
      if (errno == ENOENT) return;
      throw CannotCreateFile(path, errno == ELOOP ? kNotRegularFile : SystemReason(errno));
    }
    struct stat found {};
    if (::fstat(held, &found) != 0 || !S_ISREG(found.st_mode)) {  // something else took the name meanwhile
      ::close(held);
      throw CannotCreateFile(path, kNotRegularFile);
    }
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(held);
      throw CannotCreateFile(path, error == EWOULDBLOCK ? kInUse : SystemReason(error));
    }
  }
  const int removed = ::unlink(path.c_str());
  const int error = errno;
  if (held >= 0) ::close(held);
  if (removed == 0) step.Done({.change = FileChange::kRemoved, .path = path});
  if (removed != 0 && error != ENOENT) throw CannotCreateFile(path, SystemReason(error));
}

}  // namespace

FileStream FileStream::Create(const std::string& path) {
  if (path.empty()) throw CannotCreateFile(path, SystemReason(ENOENT));
  // Always a new file (O_EXCL, O_NOFOLLOW): whatever had the name before,
  // a symbolic link or a file that is also linked elsewhere (a hard link),
  // is removed first, so nothing is written where it leads. No file is
  // ever truncated: some file systems (ext4's auto_da_alloc) take a
  // truncation to 0 as "replacing a file" and start writing it back when it
  // is closed, which would cost every item file a flush.
  constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  const FaultStep step;
  std::string reason;
  int open_error = 0;
  int fd = OpenLocked(path, kNew, LOCK_EX, reason, open_error);
  if (fd < 0 && open_error == EEXIST) {
    FreeName(path, step);
    fd = OpenLocked(path, kNew, LOCK_EX, reason, open_error);
  }
  if (fd < 0) throw CannotCreateFile(path, reason);
  FileStream stream(fd, path);
  step.Done({.change = FileChange::kCreated, .path = path, .file = &stream});
  return stream;
}

FileIdentity FileStream::Identity() const {
  struct stat st {};
  if (::fstat(Fd(file_), &st) != 0) throw StreamReadError(path_, SystemReason(errno));
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t FileStream::Size() const {
  struct stat st {};
  if (::fstat(Fd(file_), &st) != 0) throw StreamReadError(path_, SystemReason(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileStream::ReadSome(std::uint64_t pos, char* out, std::size_t n) const {
  for (;;) {
    const ssize_t got = ::pread(Fd(file_), out, n, static_cast<off_t>(pos));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw StreamReadError(path_, SystemReason(errno));
  }
}

std::size_t FileStream::WriteSome(std::uint64_t pos, const char* in, std::size_t n) {
  for (;;) {
    const ssize_t put = ::pwrite(Fd(file_), in, n, static_cast<off_t>(pos));
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno != EINTR) throw StreamWriteError(path_, SystemReason(errno));
  }
}

// Hands the bytes of a file up to a given end to the disk, on a thread of
// its own. No error checks: this only starts early what Sync() does anyway,
// and Sync() reports what fails.
class WriteBehindThread {
 public:
  explicit WriteBehindThread(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  WriteBehindThread(const WriteBehindThread&) = delete;
  WriteBehindThread& operator=(const WriteBehindThread&) = delete;
  ~WriteBehindThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void HandOn(std::uint64_t end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wanted_ = end;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::uint64_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || wanted_ > done; });
      if (stop_) return;
      const std::uint64_t end = wanted_;
      lock.unlock();
      ::sync_file_range(fd_, static_cast<off_t>(done), static_cast<off_t>(end - done), SYNC_FILE_RANGE_WRITE);
      done = end;
      lock.lock();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t wanted_ = 0;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above are made
};

void WriteBehindStop::operator()(WriteBehindThread* thread) const noexcept { delete thread; }

void FileStream::WriteBehind(std::uint64_t end) {
  if (end < behind_from_ + write_behind_) return;
  if (!behind_) {
    try {
      behind_.reset(new WriteBehindThread(Fd(file_)));
    } catch (const std::system_error&) {
      write_behind_ = 0;  // no thread to be had: Sync() does it all
      return;
    }
  }
  behind_->HandOn(end);
  behind_from_ = end;
}

void FileStream::WriteGatherAt(std::uint64_t pos, const Piece* pieces, std::size_t count, const std::string& source) {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kWrite, path_)) throw StreamWriteError(path_, SystemReason(fault));
  constexpr std::size_t kBatch = 1024;  // IOV_MAX
  iovec batch[kBatch];
  std::uint64_t end = pos;
  std::size_t next = 0;    // first piece not in a batch yet
  std::size_t offset = 0;  // bytes of pieces[next] already written
  while (next < count) {
    std::size_t n = 0;
    for (std::size_t i = next; i < count && n < kBatch; ++i, ++n) {
      const std::size_t skip = i == next ? offset : 0;
      batch[n].iov_base = const_cast<char*>(static_cast<const char*>(pieces[i].data) + skip);
      batch[n].iov_len = pieces[i].size - skip;
    }
    ssize_t put;
    do {
      put = ::pwritev(Fd(file_), batch, static_cast<int>(n), static_cast<off_t>(end));
    } while (put < 0 && errno == EINTR);
    if (put < 0 && errno == EFAULT) throw StreamReadError(source.empty() ? path_ : source);
    if (put < 0) throw StreamWriteError(path_, SystemReason(errno));
    if (put == 0) {
      std::size_t left = 0;
      for (std::size_t i = 0; i < n; ++i) left += batch[i].iov_len;
      if (left > 0) throw StreamWriteError(path_, SystemReason(ENOSPC));
    }
    end += static_cast<std::uint64_t>(put);
    // Step over what was written, whole pieces and part of one.
    auto done = static_cast<std::size_t>(put);
    while (next < count && done >= pieces[next].size - offset) {
      done -= pieces[next].size - offset;
      offset = 0;
      ++next;
    }
    offset += done;
  }
  step.Done({.change = FileChange::kWritten, .file = this, .position = pos, .pieces = {pieces, count}});
  if (write_behind_ != 0) WriteBehind(end);
}

void FileStream::Sync() {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kSync, path_)) throw StreamWriteError(path_, SystemReason(fault));
  if (::fsync(Fd(file_)) != 0) throw StreamWriteError(path_, SystemReason(errno));
  step.Done({.change = FileChange::kFileSynced, .file = this});
}

void FileStream::Truncate(std::uint64_t size) {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kWrite, path_)) throw StreamWriteError(path_, SystemReason(fault));
  if (::ftruncate(Fd(file_), static_cast<off_t>(size)) != 0) throw StreamWriteError(path_, SystemReason(errno));
  step.Done({.change = FileChange::kResized, .file = this, .position = size});
}

void FileStream::Close() noexcept {
  behind_.reset();  // before the descriptor it uses goes
  if (file_ != kNoFile) {
    ::close(Fd(file_));  // also releases the lock
    file_ = kNoFile;
  }
}

void SyncFolder(const std::string& folder) noexcept {
  const FaultStep step;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    if (synced) step.Done({.change = FileChange::kFolderSynced, .path = folder});
  }
}

}  // namespace omf
