#include "platform/temp_names.h"

#include <random>
#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf {
namespace {

constexpr std::string_view kTempMarker = ".omf-tmp-";
constexpr std::size_t kRandomLetters = 10;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

// "." and the target's name, shortened where the whole temporary name
// would pass the limit on a name's length, then the marker.
std::string TempPrefix(const std::string& target) {
  const std::size_t room = kMaxNameLength - 1 - kTempMarker.size() - kRandomLetters;
  std::string prefix = ".";
  prefix += FitName(FileNamePart(target), room);
  prefix += kTempMarker;
  return prefix;
}

// Whether `name` ends in the ten random letters, after `marker_end` bytes.
bool EndsInRandomLetters(std::string_view name, std::size_t marker_end) {
  if (name.size() != marker_end + kRandomLetters) return false;
  return name.substr(marker_end).find_first_not_of(kLetters) == std::string_view::npos;
}

}  // namespace

std::string TempName(const std::string& target) {
  std::random_device device;
  std::string name = TempPrefix(target);
  for (std::size_t i = 0; i < kRandomLetters; ++i) name += kLetters[device() % kLetters.size()];
  return JoinPath(FolderPart(target), name);
}

bool IsTempName(const std::string& name) {
  // A dot, at least one byte of the target's name, the marker, the letters.
  if (name.size() < 2 + kTempMarker.size() + kRandomLetters || name[0] != '.') return false;
  const std::size_t marker_end = name.size() - kRandomLetters;
  return std::string_view(name).substr(marker_end - kTempMarker.size(), kTempMarker.size()) == kTempMarker &&
         EndsInRandomLetters(name, marker_end);
}

void RemoveLeftoverTemps(const std::string& target) {
  const std::string prefix = TempPrefix(target);
  const std::string folder = FolderPart(target);
  for (const std::string& name : FolderEntries(folder)) {
    if (name.compare(0, prefix.size(), prefix) == 0 && EndsInRandomLetters(name, prefix.size())) {
      RemoveFile(JoinPath(folder, name));
    }
  }
}

std::vector<std::string> RemoveLeftoverTempsIn(const std::string& folder) {
  std::vector<std::string> removed;
  for (const std::string& name : FolderEntries(folder)) {
    if (IsTempName(name) && RemoveFileUnlessHeld(JoinPath(folder, name))) removed.push_back(name);
  }
  return removed;
}

}  // namespace omf
