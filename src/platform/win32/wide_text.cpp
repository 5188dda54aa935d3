/*
 * Converts between UTF-8 and UTF-16 with the system's conversion calls and turns long paths into
 * the prefixed absolute form that the file calls accept. It also maps Win32 error codes to message
 * texts. PathReason adds checks for names that are too long or hold wildcards, then hands the code
 * to Reason. None of these functions keeps state.
 */
#include "platform/win32/wide_text.h"

#include <cerrno>

#include "platform/error.h"
#include "platform/paths.h"

namespace omf::win32 {
namespace {

// Paths from this length on get the "\\?\" prefix (MAX_PATH less room for
// a file name that CreateDirectoryW needs).
constexpr std::size_t kLongPath = 240;

}  // namespace

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call has no buffer and returns only the length in UTF-16 units. The second fills a
  // string of exactly that length. The size is passed, so the input needs no NUL.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string Utf8(const wchar_t* wide) { return Utf8(std::wstring(wide)); }

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Wide(path);
  // Paths shorter than kLongPath, and those already prefixed, are returned unchanged.
  if (wide.size() < kLongPath || wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // The prefix needs an absolute path. If the path cannot be made full, the plain wide path is
  // returned.
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  // With a big enough buffer, the count returned leaves out the terminating NUL, so resize drops
  // that spare unit.
  full.resize(::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr));
  // "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return SystemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
      return SystemReason(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return SystemReason(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemReason(ENOSPC);
    case ERROR_WRITE_PROTECT:
      return SystemReason(EROFS);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return SystemReason(ENOMEM);
    case ERROR_DIR_NOT_EMPTY:
      return SystemReason(ENOTEMPTY);
    case ERROR_FILENAME_EXCED_RANGE:
      return SystemReason(ENAMETOOLONG);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kInUse;
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocates the text itself, and LocalFree releases it. When no text is found,
  // the number is given instead.
  if (n == 0 || text == nullptr) return "system error " + std::to_string(error);
  std::wstring wide(text, n);
  ::LocalFree(text);
  // Trailing line breaks, spaces and dots are stripped, so that the text can sit inside a longer
  // message.
  while (!wide.empty() &&
         (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  return Utf8(wide);
}

bool HasTooLongName(const std::wstring& path) {
  std::size_t name = 0;
  for (const wchar_t c : path) {
    // Counts the units since the last separator and returns true as soon as one name passes
    // kMaxNameLength.
    name = c == L'\\' || c == L'/' ? 0 : name + 1;
    if (name > kMaxNameLength) return true;
  }
  return false;
}

std::string PathReason(DWORD error, const std::wstring& path) {
  const bool name_error = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                          error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE;
  // Only not-found and name errors are checked again for an overlong name.
  if (name_error && HasTooLongName(path)) return SystemReason(ENAMETOOLONG);
  // A wildcard that matched nothing is passed on as it was given (as a
  // shell does), and a name with * or ? is invalid to Windows.
  if (error == ERROR_INVALID_NAME && path.find_first_of(L"*?") != std::wstring::npos) return "no file matches it";
  return Reason(error);
}

bool IsSharingError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

}  // namespace omf::win32
