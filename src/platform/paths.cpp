#include "platform/paths.h"

#include <unordered_set>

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

namespace {

std::string FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void InputFiles::CheckOutputsIn(const std::string& folder, const std::vector<std::string>& names) const {
  if (files_.empty()) return;
  const auto listed = ListFolder(folder);
  std::unordered_set<std::string> present;
  if (listed) {
    for (const std::string& name : *listed) present.insert(FoldCase(name));
  }
  for (const std::string& name : names) {
    if (!listed || present.count(FoldCase(name)) > 0) CheckOutput(JoinPath(folder, name));
  }
}

}  // namespace omf
