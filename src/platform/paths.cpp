#include "platform/paths.h"

#include "platform/error.h"
#include "platform/file_system.h"

namespace omf {

bool PathExists(const std::string& path) { return !path.empty() && EntryKindOf(path) != EntryKind::kNone; }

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
