#include "platform/replacing_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "platform/temp_names.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide_text.h"

namespace omf {
namespace {

using win32::Reason;
using win32::ToHandle;
using win32::ToNative;
using win32::WidePath;

// A move that another program (a virus scanner, an indexer) keeps from
// happening by holding either file is tried again for up to a second.
constexpr int kMoveTries = 40;
constexpr DWORD kMoveWaitMs = 25;

// Refuses what may not be replaced at `target` and locks a regular file
// there; returns the lock's handle, or INVALID_HANDLE_VALUE when the name
// is free or a link.
HANDLE LockTarget(const std::string& target, ReplacingFile::Placement placement) {
  if (target.empty()) throw CannotCreateFile(target, SystemReason(ENOENT));
  const std::wstring wide = WidePath(target);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (placement == ReplacingFile::Placement::kCreateNew) throw CannotCreateFile(target, SystemReason(EEXIST));
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return INVALID_HANDLE_VALUE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw CannotCreateFile(target, kNotRegularFile);
  }
  // Deleting is shared, so the move that replaces the file is not refused
  // on account of this handle, which is closed before it anyway. A device
  // name ("NUL") opens though it has no attributes.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A missing folder shows when the temporary file cannot be made there.
    const bool free = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (free && attributes == INVALID_FILE_ATTRIBUTES && !win32::HasTooLongName(wide)) return INVALID_HANDLE_VALUE;
    throw CannotCreateFile(target, win32::PathReason(error, wide));
  }
  DWORD error = 0;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    throw CannotCreateFile(target, kNotRegularFile);
  }
  if (placement == ReplacingFile::Placement::kCreateNew) {
    ::CloseHandle(file);
    throw CannotCreateFile(target, SystemReason(EEXIST));
  }
  if (!win32::LockFile(file, true, error)) {
    ::CloseHandle(file);
    throw CannotCreateFile(target, Reason(error));
  }
  return file;
}

// Why a move from `from` to `to` failed with `error`: Windows refuses to
// replace or move a file that another program holds open without shared
// deleting with "access denied", as it refuses a file the user may not
// change; a file that cannot be opened for deleting beside others is held.
std::string MoveFailure(DWORD error, const std::wstring& from, const std::wstring& to) {
  if (error == ERROR_ACCESS_DENIED) {
    for (const std::wstring* path : {&to, &from}) {
      HANDLE probe = ::CreateFileW(path->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
      } else if (win32::IsSharingError(::GetLastError())) {
        return kInUse;
      }
    }
  }
  return win32::PathReason(error, to);
}

}  // namespace

void CheckReplaceable(const std::string& target, ReplacingFile::Placement placement) {
  HANDLE lock = LockTarget(target, placement);
  if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
  // The file is made in the target's folder: a read-only medium fails the
  // run at its first step, and so it fails the check.
  const std::wstring folder = WidePath(FolderPart(target));
  std::wstring root(MAX_PATH + 1, L'\0');
  DWORD flags = 0;
  if (::GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
      ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0) {
    throw CannotCreateFile(target, win32::PathReason(ERROR_WRITE_PROTECT, WidePath(target)));
  }
}

// Windows keeps `reuse` where it is: the temporary file is always new.
ReplacingFile::ReplacingFile(const std::string& target, Placement placement, const std::string& /*reuse*/)
    : target_(target), placement_(placement) {
  HANDLE lock = LockTarget(target, placement);
  target_lock_ = lock == INVALID_HANDLE_VALUE ? kNoFile : ToNative(lock);
  RemoveLeftoverTemps(target);
  // Windows has no anonymous files: a named one, removed again on every
  // path but a kill, and after a kill by the next write of the target.
  named_temp_ = TempName(target);
  HANDLE file = ::CreateFileW(WidePath(named_temp_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const std::string reason = win32::PathReason(error, WidePath(target));
    named_temp_.clear();
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
    target_lock_ = kNoFile;
    throw CannotCreateFile(target, reason);
  }
  temp_ = FileStream::Adopt(ToNative(file), target);
  FaultStep().Done({.change = FileChange::kCreated, .path = named_temp_, .file = &temp_});
}

ReplacingFile::~ReplacingFile() {
  temp_.Close();
  if (!committed_ && !named_temp_.empty() && ::DeleteFileW(WidePath(named_temp_).c_str()) != 0) {
    FaultStep().Done({.change = FileChange::kRemoved, .path = named_temp_});
  }
  if (target_lock_ != kNoFile) ::CloseHandle(ToHandle(target_lock_));
}

void ReplacingFile::Commit() {
  temp_.Sync();
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kRename, target_)) {
    throw CannotCreateFile(target_, SystemReason(fault));
  }
  // Both handles go before the move: Windows does not replace or move a
  // file that is open without shared deleting.
  temp_.Close();
  if (target_lock_ != kNoFile) ::CloseHandle(ToHandle(target_lock_));
  target_lock_ = kNoFile;
  const std::wstring from = WidePath(named_temp_);
  const std::wstring to = WidePath(target_);
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (placement_ == Placement::kReplace ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int attempt = 1; ::MoveFileExW(from.c_str(), to.c_str(), flags) == 0; ++attempt) {
    const DWORD error = ::GetLastError();
    const bool held = win32::IsSharingError(error) || error == ERROR_ACCESS_DENIED;
    if (!held || attempt == kMoveTries) throw CannotCreateFile(target_, MoveFailure(error, from, to));
    ::Sleep(kMoveWaitMs);
  }
  // Written through: on the disk when the move returns, as a rename
  // followed by a flush of its folder is elsewhere.
  step.Done({.change = FileChange::kRenamed, .path = named_temp_, .to = target_});
  const std::string folder = FolderPart(target_);
  step.Done({.change = FileChange::kFolderSynced, .path = folder});
  committed_ = true;
}

}  // namespace omf
