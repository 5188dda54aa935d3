// Inside the platform layer: the names of the temporary files a
// ReplacingFile writes before it puts them in place, ".<name>.omf-tmp-"
// and ten random letters or digits, beside the target (a long <name>
// shortened by FitName, platform/paths.h).
#pragma once

#include <string>

namespace omf {

// A fresh name for a temporary file beside `target`.
std::string TempName(const std::string& target);

// Removes the temporary files a killed run left for `target`.
void RemoveLeftoverTemps(const std::string& target);

}  // namespace omf
