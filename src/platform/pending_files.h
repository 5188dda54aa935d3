// Files being written under their final names (item files): if the program
// has to end at once (a second Ctrl-C), what is listed here is removed
// first, so no half-written file stays under a name a user would trust.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace omf {

class PendingFiles {
 public:
  void Add(const std::string& path);
  void Remove(const std::string& path);
  // Removes every listed file from the disk; safe from any thread.
  void RemoveAllFromDisk() noexcept;

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> paths_;
};

// Lists `path` in `pending` (which may be null) for its lifetime.
class PendingFile {
 public:
  PendingFile(PendingFiles* pending, std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

 private:
  PendingFiles* pending_;
  std::string path_;
};

}  // namespace omf
