// Which way one item file can go back into one directory entry from the
// item browser, decided before anything is opened for writing.
//
// In place (container/replace_in_place.h) takes items of type 25 and 90,
// and only a file no longer than the item's data. A rebuild
// (container/rebuild.h) takes any length but only containers whose items
// are all of type 2 and whose BlockSize is at least 60. So: a fitting file
// for a type 25/90 item goes in place; a type 2 item is offered a rebuild;
// everything else is refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/browser_table.h"

namespace omf::app {

enum class ReplaceRoute {
  kInPlace,       // write it in place
  kOfferRebuild,  // ask, then rebuild into a folder the user picks
  kRefused,       // say why; nothing is written
};

struct ReplaceDecision {
  ReplaceRoute route = ReplaceRoute::kRefused;
  // Why it cannot go in place (kOfferRebuild, kRefused); empty for kInPlace.
  std::string reason;
};

// `entry` indexes `rows` (the whole directory, in order); `file_size` is
// the size of the file the user chose.
ReplaceDecision DecideReplacement(const std::vector<BrowserRow>& rows, std::uint32_t block_size, std::size_t entry,
                                  std::uint64_t file_size);

// The question asked for kOfferRebuild, after the reason.
inline constexpr const char* kRebuildQuestion = "Rebuild the container with this file into a folder you choose?";

}  // namespace omf::app
