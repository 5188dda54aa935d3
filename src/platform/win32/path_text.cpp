/*
 * Splits, joins and resolves Windows paths, taking both backslash and slash as separators and a
 * drive colon as a split point. It also builds a key in which names that differ only by case are
 * equal.
 */
#include "platform/paths.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace omf {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:" at the start.
bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + kPathSeparator + name; }

std::string FileNamePart(const std::string& path) {
  // The colon splits too, so "C:x" gives the name "x".
  const auto cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
  const auto cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  if (path[cut] == ':') return path.substr(0, cut + 1);  // "C:name": the drive's current folder
  // The root keeps its separator: "\name", "C:\name".
  if (cut == 0 || (cut == 2 && HasDrive(path))) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

std::string ResolveAgainst(const std::string& folder, const std::string& path) {
  // An empty path, or one that starts with a drive, is returned unchanged.
  if (path.empty() || HasDrive(path)) return path;
  if (IsSeparator(path[0])) {
    if (path.size() > 1 && IsSeparator(path[1])) return path;  // \\server\share
    // A rooted path without a drive takes the folder's drive: folder "D:\out" and path "\a" give
    // "D:\a".
    return HasDrive(folder) ? folder.substr(0, 2) + path : path;
  }
  return JoinPath(folder, path);
}

std::string NameKey(const std::string& path) {
  std::wstring wide = win32::Wide(path);
  // Upper-cases the UTF-16 text in place. An empty path skips the call, since converting it gives
  // an empty string.
  if (!wide.empty()) ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return win32::Utf8(wide);
}

}  // namespace omf
