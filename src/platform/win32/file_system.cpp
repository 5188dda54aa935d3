/*
 * Carries out file-system queries and changes on Windows through the wide-character API. Attribute
 * reads classify entries, and handle-based opens give identities and final paths. Removals,
 * renames and folder creation report each change they make through a FaultStep. Missing entries
 * count as removed, so removing twice succeeds.
 */
#include "platform/file_system.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide_text.h"

namespace omf {
namespace {

using win32::Reason;
using win32::WidePath;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// An empty path gives INVALID_FILE_ATTRIBUTES without asking the system, so callers see it as
// missing.
DWORD AttributesOf(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(WidePath(path).c_str());
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

EntryKind EntryKindOf(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kNone;
  // Checked before the folder flag: a link to a folder carries both flags and is reported as a
  // link.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kRegularFile;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // No access asked for: only the file's information is read, and links
  // are followed.
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // An unopenable path and a failed information read both give no identity.
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FileIdentity identity;
  const bool known = win32::IdentityOfHandle(file, identity);
  ::CloseHandle(file);
  if (!known) return std::nullopt;
  return identity;
}

std::string RealPath(const std::string& path, std::string& reason) {
  if (path.empty()) {
    reason = Reason(ERROR_FILE_NOT_FOUND);
    return {};
  }
  // No access asked for: the open only follows the links to the file.
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = Reason(::GetLastError());
    return {};
  }
  // Starts at MAX_PATH characters; a longer path makes the call return the size it needs, so one
  // retry with n + 1 characters fits.
  std::wstring wide(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
  if (n >= wide.size()) {
    wide.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(file, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
  }
  // Read before CloseHandle, which could overwrite the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  // Zero is failure, and a result no smaller than the buffer means the path still did not fit.
  if (n == 0 || n >= wide.size()) {
    reason = Reason(error);
    return {};
  }
  wide.resize(n);
  // "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
  if (wide.starts_with(L"\\\\?\\UNC\\")) {
    // substr(7) keeps the backslash before the server, and the added one makes two:
    // "\\?\UNC\srv\sh" becomes "\\srv\sh".
    wide = L"\\" + wide.substr(7);
  } else if (wide.starts_with(L"\\\\?\\")) {
    wide = wide.substr(4);
  }
  return win32::Utf8(wide);
}

bool RemoveFile(const std::string& path, std::string* reason) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // Only a path that is already gone counts as removed here; other attribute failures still try
  // the delete, so that its error is reported.
  if (attributes == INVALID_FILE_ATTRIBUTES && IsMissing(::GetLastError())) return true;
  // A link to a folder is removed as a folder; the folder it leads to stays.
  const bool folder_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const FaultStep step;
  if ((folder_link ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str())) != 0) {
    step.Done({.change = FileChange::kRemoved, .path = path});
    return true;
  }
  const DWORD error = ::GetLastError();
  // Gone between the check and the delete: still counted as removed.
  if (IsMissing(error)) return true;
  if (reason != nullptr) *reason = Reason(error);
  return false;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
  const FaultStep step;
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
      0) {
    // Written through: the move is on the disk when the call returns, as
    // a rename followed by a flush of its folder is elsewhere.
    step.Done({.change = FileChange::kRenamed, .path = from, .to = to});
    const std::string folder = FolderPart(to);
    // Reported so that the folder counts as flushed, matching a rename followed by a folder sync.
    step.Done({.change = FileChange::kFolderSynced, .path = folder});
    return true;
  }
  if (reason != nullptr) *reason = Reason(::GetLastError());
  return false;
}

bool RenameFileUnsynced(const std::string& from, const std::string& to, std::string* reason) {
  // Moves here are written through, so this is the same call.
  return RenameFile(from, to, reason);
}

bool RemoveFileUnlessHeld(const std::string& path) {
  const FaultStep step;
  // Opened sharing deleting, so that the delete below is not refused on
  // account of this handle; a writer's handle holds the lock.
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // An entry that cannot be opened, whether missing or held without delete sharing, is left and
  // reported as not removed.
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  // Deletes only a regular disk file whose exclusive lock this handle gets; a writer's lock makes
  // LockFile fail and the file stays.
  const bool removed = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0 &&
                       !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                       win32::LockFile(file, true, error) && ::DeleteFileW(WidePath(path).c_str()) != 0;
  ::CloseHandle(file);
  if (removed) step.Done({.change = FileChange::kRemoved, .path = path});
  return removed;
}

std::optional<std::int64_t> ModifiedAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    return std::nullopt;
  }
  // The raw FILETIME, 100-nanosecond ticks since 1601, built from its two halves into one signed
  // value.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                   data.ftLastWriteTime.dwLowDateTime);
}

bool CreateFolders(const std::string& folder, std::string& reason) {
  std::string path = folder;
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  const std::string parent = FolderPart(path);
  // Parents are made first, recursively, stopping when FolderPart gives back the path itself or
  // ".".
  if (parent != path && parent != "." && !CreateFolders(parent, reason)) return false;
  if (::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0) {
    FaultStep().Done({.change = FileChange::kFolderCreated, .path = path});
    return true;
  }
  const DWORD error = ::GetLastError();
  // Another creator may have made the entry between the check and the create; that is success only
  // if it is a folder.
  if (error == ERROR_ALREADY_EXISTS && EntryKindOf(path) == EntryKind::kFolder) return true;
  reason = Reason(error);
  return false;
}

std::string CurrentFolder(std::string* reason) {
  // The first call gives the length including the terminator; a second result of zero or not below
  // it is failure.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(n, L'\0');
  const DWORD got = n == 0 ? 0 : ::GetCurrentDirectoryW(n, folder.data());
  if (got == 0 || got >= n) {
    if (reason != nullptr) *reason = Reason(::GetLastError());
    return {};
  }
  // Drops the terminator slot that the first call reserved.
  folder.resize(got);
  return win32::Utf8(folder);
}

std::string MakeAbsolute(const std::string& path, std::string& reason) {
  // Resolves "." and ".." as text, turns "/" into "\" and merges repeated
  // separators.
  const std::wstring wide = win32::Wide(path);
  // Same two-call pattern: size with terminator first, then the text, whose length must fall below
  // that size.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  const DWORD got = n == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) {
    reason = Reason(::GetLastError());
    return {};
  }
  full.resize(got);
  return win32::Utf8(full);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  // Searches the folder joined with "*", skipping "." and "..".
  HANDLE search = ::FindFirstFileW(WidePath(JoinPath(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Utf8(name));
  } while (::FindNextFileW(search, &found) != 0);
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  // A search that ends on anything but ERROR_NO_MORE_FILES gives no list rather than a partial
  // one.
  if (error != ERROR_NO_MORE_FILES) return std::nullopt;
  return names;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  auto names = ListFolder(folder);
  // Any failure to list reads as an empty folder.
  return names ? std::move(*names) : std::vector<std::string>{};
}

// Reports no limit: the largest 64-bit value.
std::uint64_t FileSizeLimit() { return UINT64_MAX; }

}  // namespace omf
