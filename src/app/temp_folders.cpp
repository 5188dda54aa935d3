/*
 * Creates temporary folders on request and removes each one's whole tree when the owner is
 * destroyed.
 */
#include "app/temp_folders.h"

#include "platform/temp_folder.h"

namespace omf::app {

TempFolders::~TempFolders() {
  for (const auto& folder : folders_) RemoveFolderTree(folder);
}

std::string TempFolders::Make(const std::string& prefix) {
  folders_.push_back(MakeTempFolder(prefix));
  return folders_.back();
}

}  // namespace omf::app
