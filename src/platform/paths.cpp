#include "platform/paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/error.h"

namespace omf {

namespace {
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
}

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + kSeparator + name; }

std::string FileNamePart(const std::string& path) {
  const auto cut = path.find_last_of(kSeparator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
  const auto cut = path.find_last_of(kSeparator);
  if (cut == std::string::npos) return ".";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string ResolveAgainst(const std::string& folder, const std::string& path) {
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return JoinPath(folder, path);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void InputFiles::Add(const std::string& path) {
  if (auto id = IdentityOf(path)) files_.insert(*id);
}

bool InputFiles::Contains(const std::string& path) const {
  if (files_.empty()) return false;
  const auto id = IdentityOf(path);
  return id && files_.count(*id) > 0;
}

void InputFiles::CheckOutput(const std::string& output) const {
  if (Contains(output)) throw CannotCreateFile(output, kIsRunInput);
}

}  // namespace omf
