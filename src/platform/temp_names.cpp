#include "platform/temp_names.h"

#include <random>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf {
namespace {

constexpr const char* kTempMarker = ".omf-tmp-";

std::string TempPrefix(const std::string& target) { return "." + FileNamePart(target) + kTempMarker; }

}  // namespace

std::string TempName(const std::string& target) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string name = TempPrefix(target);
  for (int i = 0; i < 10; ++i) name += kChars[device() % (sizeof kChars - 1)];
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
