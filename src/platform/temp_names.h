// The names of the temporary files this program writes before it puts
// them in place (ReplacingFile, StagedFiles):
// ".<name>.omf-tmp-" and ten random letters or digits, beside the target
// (a long <name> shortened by FitName, platform/paths.h).
#pragma once

#include <string>
#include <vector>

namespace omf {

// A fresh name for a temporary file beside `target`.
std::string TempName(const std::string& target);

// Whether `name` (a file name, without its folder) is one TempName makes:
// a dot, a name, ".omf-tmp-" and exactly ten lower-case letters or digits.
// Nothing else is taken for one, whatever it begins with.
bool IsTempName(const std::string& name);

// Removes the temporary files a killed run left for `target`.
void RemoveLeftoverTemps(const std::string& target);

// Removes every temporary file of this program that a killed run left in
// `folder` (IsTempName, a regular file that no other opener holds: one
// being written by a run still going on stays); returns their names.
std::vector<std::string> RemoveLeftoverTempsIn(const std::string& folder);

}  // namespace omf
