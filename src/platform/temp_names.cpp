#include "platform/temp_names.h"

#include <random>
#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf {
namespace {

constexpr const char* kTempMarker = ".omf-tmp-";
constexpr std::size_t kRandomLetters = 10;

// "." and the target's name, shortened where the whole temporary name
// would pass the limit on a name's length, then the marker.
std::string TempPrefix(const std::string& target) {
  const std::size_t room = kMaxNameLength - 1 - std::string_view(kTempMarker).size() - kRandomLetters;
  std::string prefix = ".";
  prefix += FitName(FileNamePart(target), room);
  prefix += kTempMarker;
  return prefix;
}

}  // namespace

std::string TempName(const std::string& target) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string name = TempPrefix(target);
  for (std::size_t i = 0; i < kRandomLetters; ++i) name += kChars[device() % (sizeof kChars - 1)];
  return JoinPath(FolderPart(target), name);
}

void RemoveLeftoverTemps(const std::string& target) {
  const std::string prefix = TempPrefix(target);
  const std::string folder = FolderPart(target);
  for (const std::string& name : FolderEntries(folder)) {
    if (name.compare(0, prefix.size(), prefix) == 0) RemoveFile(JoinPath(folder, name));
  }
}

}  // namespace omf
