#include "app/temp_folders.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "platform/error.h"
#include "platform/paths.h"

namespace omf::app {

TempFolders::~TempFolders() {
  for (const auto& folder : folders_) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

std::string TempFolders::Make(const std::string& prefix) {
  std::error_code ec;
  const std::string base = std::filesystem::temp_directory_path(ec).string();
  std::string pattern = JoinPath(ec ? std::string("/tmp") : base, prefix + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) throw CannotCreateFile(pattern, SystemReason(errno));
  folders_.push_back(pattern);
  return pattern;
}

}  // namespace omf::app
