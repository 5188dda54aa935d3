// Private temporary folders (mode 0700, under the system's temporary
// folder) that live as long as their owner: the item browser writes
// dragged items into one, and removes it with everything in it when it
// closes.
#pragma once

#include <string>
#include <vector>

namespace omf::app {

class TempFolders {
 public:
  TempFolders() = default;
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;
  ~TempFolders();

  // A new empty folder whose name starts with `prefix`; raises "Cannot
  // create file %s" with the system's reason.
  std::string Make(const std::string& prefix);

 private:
  std::vector<std::string> folders_;
};

}  // namespace omf::app
