#include "platform/staged_files.h"

#include <iterator>
#include <vector>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_system.h"
#include "platform/file_system_flush.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"
#include "platform/temp_names.h"

namespace omf {

StagedFiles::~StagedFiles() {
  for (const auto& [path, file] : files_) {
    if (file.disk == path && file.whole) continue;
    RemoveFile(file.disk);
    if (pending_ != nullptr) pending_->Remove(file.disk);
  }
}

FileStream StagedFiles::Create(const std::string& path) {
  std::string disk = path;
  if (EntryKindOf(path) != EntryKind::kNone) {
    // Refused as a replacement would be (a folder, a FIFO, a file another
    // opener holds); the file stays until Commit.
    CheckReplaceable(path);
    disk = TempName(path);
  }
  {
    std::lock_guard lock(mutex_);
    if (auto earlier = files_.find(path); earlier != files_.end()) {
      // Made again in this batch: the earlier one goes unless it is under
      // the name itself, which the new one then replaces.
      if (earlier->second.disk != path) RemoveFile(earlier->second.disk);
      if (pending_ != nullptr) pending_->Remove(earlier->second.disk);
      files_.erase(earlier);
    }
    if (pending_ != nullptr) pending_->Add(disk);  // listed first: a forced exit never leaves it half-written
  }
  try {
    FileStream stream = FileStream::Create(disk);
    stream.ShowAs(path);
    std::lock_guard lock(mutex_);
    files_[path] = File{disk, false};
    return stream;
  } catch (...) {
    if (pending_ != nullptr) pending_->Remove(disk);
    throw;
  }
}

void StagedFiles::Close(FileStream& file) {
  const std::string path = file.Path();
  FlushBeforeClose(file);
  file.Close();
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return;
  it->second.whole = true;
  folders_.insert(FolderPart(path));
  // A file under its own name is done; a staged one waits for Commit.
  if (it->second.disk == path && pending_ != nullptr) pending_->Remove(path);
}

void StagedFiles::Discard(const std::string& path) noexcept {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return;
  RemoveFile(it->second.disk);
  if (pending_ != nullptr) pending_->Remove(it->second.disk);
  files_.erase(it);
}

bool StagedFiles::Withdraw(const std::string& path) noexcept {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end() || it->second.disk == path) return false;
  RemoveFile(it->second.disk);
  if (pending_ != nullptr) pending_->Remove(it->second.disk);
  files_.erase(it);
  return true;
}

void StagedFiles::Commit(bool flush_all) {
  std::lock_guard lock(mutex_);
  std::vector<std::map<std::string, File>::iterator> staged;
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->second.whole && it->second.disk != it->first) staged.push_back(it);
  }
  if (flush_all || !staged.empty()) {
    for (const std::string& folder : folders_) FlushFileSystemOf(folder);
  }
  std::set<std::string> renamed_in;
  for (const auto& it : staged) {
    const std::string& path = it->first;
    std::string reason;
    if (const int fault = InjectedFault(FaultSite::kRename, path)) {
      reason = SystemReason(fault);
    } else if (RenameFileUnsynced(it->second.disk, path, &reason)) {
      if (pending_ != nullptr) pending_->Remove(it->second.disk);
      renamed_in.insert(FolderPart(path));
      ++replaced_;
      files_.erase(it);
      continue;
    }
    for (const std::string& folder : renamed_in) SyncFolder(folder);
    throw CannotCreateFile(path, reason);
  }
  for (const std::string& folder : renamed_in) SyncFolder(folder);
  // The files under their own names are on the disk now, and in place.
  for (auto it = files_.begin(); it != files_.end();) {
    it = it->second.whole && it->second.disk == it->first ? files_.erase(it) : std::next(it);
  }
  folders_.clear();
}

std::uint64_t StagedFiles::Replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

}  // namespace omf
