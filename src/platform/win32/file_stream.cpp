#include "platform/file_stream.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide_text.h"

namespace omf {
namespace {

using win32::Reason;
using win32::ToHandle;
using win32::ToNative;

// Largest piece one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxPiece = 1 << 30;

OVERLAPPED At(std::uint64_t pos) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return at;
}

// Opens `path` as `disposition` says, refuses anything but a regular file
// (a folder, a device, a pipe) and takes the lock. Returns
// INVALID_HANDLE_VALUE on any failure, with nothing left open and the
// reason in `reason`; `error` gets the system's code of a failed open, 0
// otherwise.
HANDLE OpenLocked(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags, bool exclusive,
                  std::string& reason, DWORD& error) {
  error = 0;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // As POSIX systems say it: a folder opens for reading, and is then no
    // regular file, but not for writing.
    reason = (access & GENERIC_WRITE) ? SystemReason(EISDIR) : kNotRegularFile;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file =
      ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    reason = win32::PathReason(error, path);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    reason = kNotRegularFile;
  } else if (::GetFileInformationByHandle(file, &info) == 0) {
    reason = Reason(::GetLastError());
  } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    reason = kNotRegularFile;  // a link that appeared at the name after it was removed
  } else if (DWORD lock_error = 0; !win32::LockFile(file, exclusive, lock_error)) {
    reason = Reason(lock_error);
  } else {
    return file;
  }
  ::CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileStream FileStream::Open(const std::string& path, OpenMode mode) {
  if (path.empty()) throw CannotOpenFile(path, SystemReason(ENOENT));
  const FaultStep step(mode == OpenMode::kReadWrite);
  if (const int fault = step.Fault(FaultSite::kOpenForWriting, path)) throw CannotOpenFile(path, SystemReason(fault));
  const DWORD access = mode == OpenMode::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  std::string reason;
  DWORD error = 0;
  // Others may read (a virus scanner), never write; the lock keeps other
  // openers that lock out.
  HANDLE file = OpenLocked(win32::WidePath(path), access, FILE_SHARE_READ, OPEN_EXISTING, 0,
                           mode != OpenMode::kReadShared, reason, error);
  if (file == INVALID_HANDLE_VALUE) throw CannotOpenFile(path, reason);
  FileStream stream(ToNative(file), path);
  step.Done({.change = FileChange::kOpenedForWriting, .path = path, .file = &stream});
  return stream;
}

FileStream FileStream::Create(const std::string& path) {
  if (path.empty()) throw CannotCreateFile(path, SystemReason(ENOENT));
  const std::wstring wide = win32::WidePath(path);
  // A link at the name (a symbolic link, a junction; dangling or not) is
  // removed and a new file made in its place, so nothing is written where
  // it points. The open does not follow links either, and refuses one that
  // appears meanwhile. Deleting is shared: a file still being written can
  // be removed at once when the program has to end (PendingFiles).
  const FaultStep step;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  DWORD disposition = OPEN_ALWAYS;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(wide.c_str()) != 0
                                                                 : ::DeleteFileW(wide.c_str()) != 0;
    if (!removed) throw CannotCreateFile(path, Reason(::GetLastError()));
    step.Done({.change = FileChange::kRemoved, .path = path});
    disposition = CREATE_NEW;
  }
  // A regular file already at the name is opened, not made anew.
  bool existed = attributes != INVALID_FILE_ATTRIBUTES && disposition == OPEN_ALWAYS;
  std::string reason;
  DWORD error = 0;
  HANDLE file = OpenLocked(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, disposition,
                           FILE_FLAG_OPEN_REPARSE_POINT, true, reason, error);
  if (file == INVALID_HANDLE_VALUE) throw CannotCreateFile(path, reason);
  // A file that is also linked elsewhere (a hard link, on NTFS) is not
  // written into either: once its lock is ours, the name is removed and a
  // new file made in its place.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks > 1) {
    ::CloseHandle(file);
    if (::DeleteFileW(wide.c_str()) == 0) throw CannotCreateFile(path, Reason(::GetLastError()));
    step.Done({.change = FileChange::kRemoved, .path = path});
    existed = false;
    file = OpenLocked(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                      FILE_FLAG_OPEN_REPARSE_POINT, true, reason, error);
    if (file == INVALID_HANDLE_VALUE) throw CannotCreateFile(path, reason);
  }
  // Emptied only now that the lock is ours.
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) == 0 ||
      (size.QuadPart != 0 &&
       (::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(file) == 0))) {
    reason = Reason(::GetLastError());
    ::CloseHandle(file);
    throw CannotCreateFile(path, reason);
  }
  FileStream stream(ToNative(file), path);
  if (existed) {
    step.Done({.change = FileChange::kOpenedForWriting, .path = path, .file = &stream});
    if (size.QuadPart != 0) step.Done({.change = FileChange::kResized, .file = &stream, .position = 0});
  } else {
    step.Done({.change = FileChange::kCreated, .path = path, .file = &stream});
  }
  return stream;
}

FileIdentity FileStream::Identity() const {
  FileIdentity identity;
  if (!win32::IdentityOfHandle(ToHandle(file_), identity)) throw StreamReadError(path_, Reason(::GetLastError()));
  return identity;
}

std::uint64_t FileStream::Size() const {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(ToHandle(file_), &size) == 0) throw StreamReadError(path_, Reason(::GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t FileStream::ReadSome(std::uint64_t pos, char* out, std::size_t n) const {
  OVERLAPPED at = At(pos);
  DWORD got = 0;
  if (::ReadFile(ToHandle(file_), out, static_cast<DWORD>(std::min(n, kMaxPiece)), &got, &at) != 0) return got;
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  throw StreamReadError(path_, Reason(error));
}

std::size_t FileStream::WriteSome(std::uint64_t pos, const char* in, std::size_t n) {
  OVERLAPPED at = At(pos);
  DWORD put = 0;
  if (::WriteFile(ToHandle(file_), in, static_cast<DWORD>(std::min(n, kMaxPiece)), &put, &at) != 0) return put;
  throw StreamWriteError(path_, Reason(::GetLastError()));
}

// Windows has no gathered write for files opened with caching: the pieces
// are copied into one buffer and go out in one write, so that, as with
// pwritev, a page they cover is written by one call (a write that fails
// or is cut short leaves each page of it old or new).
void FileStream::WriteGatherAt(std::uint64_t pos, const Piece* pieces, std::size_t count, const std::string&) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
  std::vector<char> joined(total);
  char* out = joined.data();
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i].size > 0) std::memcpy(out, pieces[i].data, pieces[i].size);
    out += pieces[i].size;
  }
  WriteAt(pos, joined.data(), joined.size());
}

class WriteBehindThread {};
void WriteBehindStop::operator()(WriteBehindThread* thread) const noexcept { delete thread; }

void FileStream::WriteBehind(std::uint64_t) {}

void FileStream::Sync() {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kSync, path_)) throw StreamWriteError(path_, SystemReason(fault));
  if (::FlushFileBuffers(ToHandle(file_)) == 0) throw StreamWriteError(path_, Reason(::GetLastError()));
  step.Done({.change = FileChange::kFileSynced, .file = this});
}

void FileStream::Truncate(std::uint64_t size) {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kWrite, path_)) throw StreamWriteError(path_, SystemReason(fault));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(ToHandle(file_), FileEndOfFileInfo, &end, sizeof end) == 0) {
    throw StreamWriteError(path_, Reason(::GetLastError()));
  }
  step.Done({.change = FileChange::kResized, .file = this, .position = size});
}

void FileStream::Close() noexcept {
  if (file_ != kNoFile) {
    ::CloseHandle(ToHandle(file_));  // also releases the lock
    file_ = kNoFile;
  }
}

void SyncFolder(const std::string&) noexcept {}

}  // namespace omf
