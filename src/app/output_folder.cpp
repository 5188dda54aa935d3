#include "app/output_folder.h"

#include <cstdlib>

#include "platform/paths.h"

namespace omf::app {
namespace {

std::string HomeFolder() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  return home != nullptr ? std::string(home) : std::string();
}

}  // namespace

std::string WideFolderReason(const std::string& folder) {
  const auto self = IdentityOf(folder);
  if (!self) return {};
  // A root is its own parent; a mounted file system's root lies on
  // another device than its parent folder.
  const auto parent = IdentityOf(JoinPath(folder, ".."));
  if (FolderPart(folder) == folder || (parent && (*parent == *self || parent->device != self->device))) {
    return "the root of a file system";
  }
  const std::string home = HomeFolder();
  if (!home.empty() && IdentityOf(home) == self) return "your home folder";
  return {};
}

std::string WideFolderQuestion(const std::string& folder, const std::string& what) {
  const std::string reason = WideFolderReason(folder);
  if (reason.empty()) return {};
  return folder + " is " + reason + ". Write " + what + " straight into it?";
}

}  // namespace omf::app
