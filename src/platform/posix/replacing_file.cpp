#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "platform/temp_names.h"

namespace omf {
namespace {

// Commit syncs the whole file: have the disk take it in steps of this
// size while it is being written.
constexpr std::uint64_t kWriteBehindStep = 8 << 20;

// Refuses what may not be replaced at `target` and locks a regular file
// there; returns the lock's descriptor, or -1 when the name is free or a
// symbolic link. `mode` becomes the permissions of the file replaced, 0
// when there is none (a new file gets the usual permissions, umask
// applied).
int LockTarget(const std::string& target, ReplacingFile::Placement placement, mode_t& mode) {
  if (target.empty()) throw CannotCreateFile(target, SystemReason(ENOENT));
  mode = 0;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) throw CannotCreateFile(target, SystemReason(errno));
    return -1;
  }
  if (placement == ReplacingFile::Placement::kCreateNew) throw CannotCreateFile(target, SystemReason(EEXIST));
  if (S_ISLNK(st.st_mode)) return -1;
  if (!S_ISREG(st.st_mode)) throw CannotCreateFile(target, kNotRegularFile);
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw CannotCreateFile(target, SystemReason(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    throw CannotCreateFile(target, error == EWOULDBLOCK ? kInUse : SystemReason(error));
  }
  mode = st.st_mode & 07777;
  return fd;
}

// Takes over `reuse` as the temporary file for `target`: renames it to a
// fresh temporary name beside the target and opens it for writing.
// Returns the descriptor and sets `named`, or returns -1 (and leaves the
// file where it was) where it is not a regular file of this user with one
// name, or cannot be moved or opened.
int TakeOver(const std::string& reuse, const std::string& target, std::string& named, const FaultStep& step) {
  struct stat before {};
  if (::lstat(reuse.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_nlink != 1 ||
      before.st_uid != ::geteuid()) {
    return -1;
  }
  const std::string temp = TempName(target);
  if (::rename(reuse.c_str(), temp.c_str()) != 0) return -1;
  step.Done({.change = FileChange::kRenamed, .path = reuse, .to = temp});
  const int fd = ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat after {};
  if (fd >= 0 && ::fstat(fd, &after) == 0 && S_ISREG(after.st_mode) && after.st_nlink == 1 &&
      after.st_dev == before.st_dev && after.st_ino == before.st_ino) {
    named = temp;
    return fd;
  }
  // Another file took the name between the look and the move: it goes
  // back untouched.
  if (fd >= 0) ::close(fd);
  if (::rename(temp.c_str(), reuse.c_str()) == 0)
    step.Done({.change = FileChange::kRenamed, .path = temp, .to = reuse});
  return -1;
}

}  // namespace

void CheckReplaceable(const std::string& target, ReplacingFile::Placement placement) {
  mode_t mode = 0;
  const int fd = LockTarget(target, placement, mode);
  if (fd >= 0) ::close(fd);
  // The file is made in the target's folder and renamed there: a folder
  // that cannot be written (a read-only medium) fails the run at its
  // first step, and so it fails the check. A folder the run makes first is
  // made in the nearest one that exists.
  for (std::string folder = FolderPart(target);; folder = FolderPart(folder)) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) return;
    if (errno != ENOENT || FolderPart(folder) == folder) throw CannotCreateFile(target, SystemReason(errno));
  }
}

ReplacingFile::ReplacingFile(const std::string& target, Placement placement, const std::string& reuse)
    : target_(target), placement_(placement) {
  mode_t mode = 0;
  const int lock = LockTarget(target, placement, mode);
  target_lock_ = lock < 0 ? kNoFile : lock;
  RemoveLeftoverTemps(target);

  const std::string folder = FolderPart(target);
  const FaultStep step;
  int fd = reuse.empty() ? -1 : TakeOver(reuse, target, named_temp_, step);
  reused_ = fd >= 0;
  FileChange made = reused_ ? FileChange::kOpenedForWriting : FileChange::kCreatedUnnamed;
  if (fd < 0) fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No anonymous files here: a named one, removed again on every path.
    named_temp_ = TempName(target);
    made = FileChange::kCreated;
    fd = ::open(named_temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) named_temp_.clear();
  }
  // Held while it is written: the leftovers that a run in the same folder
  // removes (RemoveLeftoverTempsIn) are the files nobody holds.
  if (fd >= 0 && !named_temp_.empty()) ::flock(fd, LOCK_EX | LOCK_NB);
  if (fd < 0) {
    const int error = errno;
    if (lock >= 0) ::close(lock);
    target_lock_ = kNoFile;
    throw CannotCreateFile(target, SystemReason(error));
  }
  if (mode != 0) ::fchmod(fd, mode);  // a replaced file keeps its permissions
  temp_ = FileStream::Adopt(fd, target);
  step.Done({.change = made, .path = made == FileChange::kCreatedUnnamed ? folder : named_temp_, .file = &temp_});
  temp_.SetWriteBehind(kWriteBehindStep);
}

ReplacingFile::~ReplacingFile() {
  temp_.Close();
  if (!committed_ && !named_temp_.empty() && ::unlink(named_temp_.c_str()) == 0) {
    FaultStep().Done({.change = FileChange::kRemoved, .path = named_temp_});
  }
  if (target_lock_ != kNoFile) ::close(static_cast<int>(target_lock_));
}

void ReplacingFile::Commit() {
  temp_.Sync();
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kRename, target_)) {
    throw CannotCreateFile(target_, SystemReason(fault));
  }
  std::string placed = named_temp_;
  if (placed.empty()) {
    // Give the anonymous file a name: the target itself when it must be
    // new (linking fails if anything has taken the name), else a
    // temporary name to rename over the target.
    placed = placement_ == Placement::kCreateNew ? target_ : TempName(target_);
    const std::string fd_path = "/proc/self/fd/" + std::to_string(temp_.Native());
    if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, placed.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      throw CannotCreateFile(target_, SystemReason(errno));
    }
    step.Done({.change = FileChange::kLinked, .to = placed, .file = &temp_});
    if (placement_ == Placement::kCreateNew) {
      committed_ = true;
      temp_.Close();
      SyncFolder(FolderPart(target_));
      return;
    }
  } else if (placement_ == Placement::kCreateNew) {
    if (::link(placed.c_str(), target_.c_str()) != 0) throw CannotCreateFile(target_, SystemReason(errno));
    step.Done({.change = FileChange::kLinked, .path = placed, .to = target_, .file = &temp_});
    if (::unlink(placed.c_str()) == 0) step.Done({.change = FileChange::kRemoved, .path = placed});
    committed_ = true;
    temp_.Close();
    SyncFolder(FolderPart(target_));
    return;
  }
  if (::rename(placed.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    if (::unlink(placed.c_str()) == 0) step.Done({.change = FileChange::kRemoved, .path = placed});
    throw CannotCreateFile(target_, SystemReason(error));
  }
  step.Done({.change = FileChange::kRenamed, .path = placed, .to = target_});
  committed_ = true;
  temp_.Close();
  SyncFolder(FolderPart(target_));  // make the rename itself durable
}

}  // namespace omf
