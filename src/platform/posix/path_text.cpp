/*
 * Splits and joins paths as plain text on kPathSeparator, without touching the file system.
 */
#include "platform/paths.h"

namespace omf {

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + kPathSeparator + name; }

std::string FileNamePart(const std::string& path) {
  const auto cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
  const auto cut = path.find_last_of(kPathSeparator);
  if (cut == std::string::npos) return ".";
  // For example, "a/b" gives "a", "/a" gives "/", and a bare "b" gives ".".
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::string ResolveAgainst(const std::string& folder, const std::string& path) {
  // An empty or absolute path is returned as it is.
  if (path.empty() || path.front() == kPathSeparator) return path;
  return JoinPath(folder, path);
}

std::string NameKey(const std::string& path) { return path; }

}  // namespace omf
