/*
 * Chooses between writing in place, offering a rebuild and refusing. A row without data is refused
 * at once, and a sized row whose file fits goes in place. Every other case is offered a rebuild
 * when the whole container allows one, and is refused with both reasons when it does not.
 */
#include "app/replace_decision.h"

#include "container/item_road.h"
#include "container/rebuild.h"

namespace omf::app {
namespace {

std::string Describe(const BrowserRow& row) {
  // A default entry with only item_id taken from the row.
  container::DirectoryEntry entry;
  entry.item_id = row.id;
  return container::DescribeEntry(row.index, entry);
}

// The same, starting a sentence.
std::string DescribeFirst(const BrowserRow& row) {
  std::string text = Describe(row);
  // Shifts a lowercase first letter to its capital, 'i' to 'I'.
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Why the container cannot be rebuilt, or empty when it can.
std::string WhyNotRebuildable(const std::vector<BrowserRow>& rows, std::uint32_t block_size) {
  if (block_size < container::kMinRebuildBlockSize) {
    return "its BlockSize " + std::to_string(block_size) + " is below " +
           std::to_string(container::kMinRebuildBlockSize);
  }
  // The first row of another type is named in the reason.
  for (const BrowserRow& row : rows) {
    if (row.type != container::kItemTypePlain) {
      return Describe(row) + " is of type " + std::to_string(row.type) +
             ", and only containers whose items are all of type 2 can be rebuilt";
    }
  }
  return {};
}

}  // namespace

ReplaceDecision DecideReplacement(const std::vector<BrowserRow>& rows, std::uint32_t block_size, std::size_t entry,
                                  std::uint64_t file_size) {
  const BrowserRow& row = rows.at(entry);
  ReplaceDecision decision;
  switch (row.kind) {
    case container::ItemKind::kNoData:
      decision.reason = DescribeFirst(row) + " is of type " + std::to_string(row.type) +
                        ", which holds no data: there is nothing to replace.";
      return decision;
    case container::ItemKind::kSized:
      // Equal lengths fit: a 100-byte file goes into a 100-byte item, while a 101-byte one falls
      // to the rebuild check.
      if (file_size <= row.size) {
        decision.route = ReplaceRoute::kInPlace;
        return decision;
      }
      decision.reason = "The file is " + std::to_string(file_size) + " bytes, longer than the " +
                        std::to_string(row.size) + " bytes of " + Describe(row) + ": it does not fit in place.";
      // Falls through to the rebuild check, keeping this reason.
      break;
    case container::ItemKind::kPlain:
      decision.reason = DescribeFirst(row) + " is of type 2, which is not replaced in place.";
      break;
  }
  const std::string why_not = WhyNotRebuildable(rows, block_size);
  // The rebuild offer keeps the in-place reason; a refusal adds why no rebuild either.
  if (why_not.empty()) {
    decision.route = ReplaceRoute::kOfferRebuild;
  } else {
    decision.reason += " Nor can the container be rebuilt: " + why_not + ".";
  }
  return decision;
}

}  // namespace omf::app
