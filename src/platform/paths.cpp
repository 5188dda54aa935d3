/*
 * Keeps a run's outputs off its inputs by comparing file identities rather than path text, so
 * links and different spellings of one file are caught. Names made from other names are fitted to
 * the length limit, and a name that is too long is cut and given a hash tail. The hash is computed
 * the same way each time, so that a shortened name can be made again.
 */
#include "platform/paths.h"

#include <cstdint>
#include <unordered_set>

#include "platform/error.h"
#include "platform/file_system.h"

namespace omf {

// An empty path is answered false without asking the file system.
bool PathExists(const std::string& path) { return !path.empty() && EntryKindOf(path) != EntryKind::kNone; }

void InputFiles::Add(const std::string& path) {
  // A path that has no identity (nothing is there) adds nothing.
  if (auto id = IdentityOf(path)) files_.insert(*id);
}

bool InputFiles::Contains(const std::string& path) const {
  // With no inputs, the path is never looked up.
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
    // Only ASCII letters are folded, on both the listed names and the asked names.
    for (const std::string& name : *listed) present.insert(FoldCase(name));
  }
  for (const std::string& name : names) {
    // When the folder cannot be listed, every name is checked by identity.
    if (!listed || present.count(FoldCase(name)) > 0) CheckOutput(JoinPath(folder, name));
  }
}

namespace {

// "~" and the hash's sixteen digits.
constexpr std::size_t kHashTail = 17;

// FNV-1a: a hash that is the same on every system and in every build, so
// that a name shortened by one run is found by the next.
std::uint64_t NameHash(const std::string& name) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

}  // namespace

std::string FitName(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  // With room 30, keep is 13, and 13 bytes, "~" and 16 digits make 30.
  std::size_t keep = room > kHashTail ? room - kHashTail : 0;
  // Cut before a UTF-8 lead byte, never inside a character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string fitted = name.substr(0, keep) + "~";
  const std::uint64_t hash = NameHash(name);
  // The digits are written with the most significant first.
  for (int shift = 60; shift >= 0; shift -= 4) fitted += kDigits[(hash >> shift) & 0xF];
  return fitted;
}

std::string CompanionPath(const std::string& path, const std::string& suffix) {
  const std::string name = FileNamePart(path);
  // With the suffix "-journal" (8 bytes), the name gets 247 bytes of room.
  const std::size_t room = kMaxNameLength > suffix.size() ? kMaxNameLength - suffix.size() : 0;
  return path.substr(0, path.size() - name.size()) + FitName(name, room) + suffix;
}

}  // namespace omf
