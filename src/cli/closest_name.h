// The name a mistyped command or option was probably meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omf::cli {

// The name in `names` nearest to `typed` by edit distance (an insertion,
// a deletion, a change, or a swap of two neighbouring characters each
// count one), or "" when none is near enough: at most one edit for names
// of up to four characters, two for longer ones, and fewer edits than half
// the name's length (so "-q" is not taken for "-h").
std::string ClosestName(std::string_view typed, const std::vector<std::string>& names);

}  // namespace omf::cli
