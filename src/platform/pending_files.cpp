/*
 * Counts, under one mutex, the live PendingFile guards per path; RemoveAllFromDisk deletes every
 * counted path and clears the counts.
 */
#include "platform/pending_files.h"

#include "platform/file_system.h"

namespace omf {

void PendingFiles::Add(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++paths_[path];
}

void PendingFiles::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(path);
  // A count reaching zero drops the entry, so a path added twice stays listed until both guards
  // end; an unlisted path is ignored.
  if (it != paths_.end() && --it->second == 0) paths_.erase(it);
}

void PendingFiles::RemoveAllFromDisk() noexcept {
  std::lock_guard lock(mutex_);
  for (const auto& [path, count] : paths_) RemoveFile(path);
  paths_.clear();
}

PendingFile::PendingFile(PendingFiles* pending, std::string path) : pending_(pending), path_(std::move(path)) {
  if (pending_ != nullptr) pending_->Add(path_);
}

PendingFile::~PendingFile() {
  if (pending_ != nullptr) pending_->Remove(path_);
}

}  // namespace omf
