// Output folders that deserve a question before anything is written into
// them: the root of a file system ("/", "C:\", a mounted drive) and the
// user's home folder, where a run's item files would be strewn among
// everything else. A slip in the folder dialog picks them easily.
#pragma once

#include <string>

namespace omf::app {

// "the root of a file system", "your home folder", or empty when `folder`
// is neither (or cannot be looked at).
std::string WideFolderReason(const std::string& folder);

// The question to ask before `what` ("the item files and result.log") is
// written into `folder`, or empty when none is needed.
std::string WideFolderQuestion(const std::string& folder, const std::string& what);

}  // namespace omf::app
