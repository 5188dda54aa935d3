// Folders of the program's own in the system's temporary folder, for files
// that exist only for a moment (the items the browser hands to a drag).
#pragma once

#include <string>

namespace omf {

// Creates a new, empty folder "<prefix>XXXXXXXXXX" in the system's
// temporary folder and returns its path; raises "Cannot create file %s".
std::string MakeTempFolder(const std::string& prefix);

// Removes a folder and everything in it; best effort.
void RemoveFolderTree(const std::string& folder) noexcept;

}  // namespace omf
