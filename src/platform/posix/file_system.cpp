/*
 * File system queries and changes on POSIX paths, most reporting failure through a return value or
 * a reason string. Calls that change the disk make a FaultStep first and call Done only once the
 * change has succeeded, so a watcher learns of removals, renames and new folders in the order they
 * happen. Lookups use lstat where a link must be seen as itself, and stat where its target
 * matters.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_stream.h"
#include "platform/paths.h"

namespace omf {
namespace fs = std::filesystem;

EntryKind EntryKindOf(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link reports kLink whatever it points at; an empty
  // or missing path gives kNone.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return EntryKind::kNone;
  if (S_ISREG(st.st_mode)) return EntryKind::kRegularFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  // stat follows links: the identity is the device and inode of the file reached, the same pair
  // FileStream::Identity gives for an open file.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool RemoveFile(const std::string& path, std::string* reason) {
  const FaultStep step;
  if (::unlink(path.c_str()) == 0) {
    step.Done({.change = FileChange::kRemoved, .path = path});
    return true;
  }
  // A name already gone counts as removed, but the step is not told of it.
  if (errno == ENOENT) return true;
  if (reason != nullptr) *reason = SystemReason(errno);
  return false;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
  if (!RenameFileUnsynced(from, to, reason)) return false;
  // A failed rename returns before the folder sync; a failed sync is not reported.
  SyncFolder(FolderPart(to));
  return true;
}

bool RenameFileUnsynced(const std::string& from, const std::string& to, std::string* reason) {
  const FaultStep step;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (reason != nullptr) *reason = SystemReason(errno);
    return false;
  }
  step.Done({.change = FileChange::kRenamed, .path = from, .to = to});
  return true;
}

bool RemoveFileUnlessHeld(const std::string& path) {
  const FaultStep step;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // O_NOFOLLOW fails on a link and O_NONBLOCK keeps a FIFO from blocking the open; any failure to
  // open leaves the name alone.
  if (fd < 0) return false;
  struct stat st {};
  // Removed while its lock is held: an opener that comes later finds the
  // name gone.
  const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::unlink(path.c_str()) == 0;
  ::close(fd);
  if (removed) step.Done({.change = FileChange::kRemoved, .path = path});
  return removed;
}

std::optional<std::int64_t> ModifiedAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // Nanoseconds since the epoch, for the link itself rather than its target: tv_sec 2 with tv_nsec
  // 5 gives 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool CreateFolders(const std::string& folder, std::string& reason) {
  const FaultStep step;
  // The folders missing now, the innermost first: told one by one, the
  // outermost first, once they are made.
  std::vector<std::string> missing;
  // Gathered only when watched: for "a/b/c" with only "a" present, missing holds "a/b/c" then
  // "a/b", and these are reported below as "a/b" then "a/b/c".
  if (step.Watched()) {
    for (std::string at = folder; !at.empty() && !PathExists(at); at = FolderPart(at)) {
      missing.push_back(at);
      // FolderPart returns "/" and "." unchanged, which ends the climb at the top.
      if (FolderPart(at) == at) break;
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // On failure no folder is reported, not even one made before the error.
  if (ec) reason = ec.message();
  for (auto it = missing.rbegin(); !ec && it != missing.rend(); ++it) {
    step.Done({.change = FileChange::kFolderCreated, .path = *it});
  }
  return !ec;
}

std::string CurrentFolder(std::string* reason) {
  std::error_code ec;
  std::string folder = fs::current_path(ec).string();
  if (ec && reason != nullptr) *reason = ec.message();
  return folder;
}

std::string MakeAbsolute(const std::string& path, std::string& reason) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) {
    reason = ec.message();
    return {};
  }
  // Purely textual: "x/./y/../z" in "/w" becomes "/w/x/z" without looking at links.
  return absolute.lexically_normal().string();
}

std::string RealPath(const std::string& path, std::string& reason) {
  if (path.empty()) {
    reason = SystemReason(ENOENT);
    return {};
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    reason = SystemReason(errno);
    return {};
  }
  std::string real(resolved);
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  return real;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // An error partway through drops the names gathered so far.
  if (ec) return std::nullopt;
  return names;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  auto names = ListFolder(folder);
  // An unreadable folder and an empty one both give an empty list.
  return names ? std::move(*names) : std::vector<std::string>{};
}

std::uint64_t FileSizeLimit() {
  struct rlimit limit {};
  // No limit, or a failed query, gives UINT64_MAX.
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace omf
