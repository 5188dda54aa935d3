// In-place item replacement: item files written back into the chains where
// the items' old data lies, for items of type 25 and 90, all or nothing per
// container.
//
// Of an item only the data header's BodySize (new length + 12), DataSize
// (new length) and the data bytes change; links, records and the file's
// size stay as they are. An item file longer than the item's current
// DataSize does not fit its chain: it is refused with a warning, the item
// is left as it is, and the other items go on. Lines are applied in the
// order they stand: where entries share an item record, a later line is
// checked against the item as the earlier ones leave it.
//
// Items of type 2 are not replaced in place; an item file of one that
// differs from the item's data (an edit this route would lose) is named in
// a warning, and so is one that is missing.
//
// Before the first byte is written the whole container is checked as
// extraction checks it and every item line is resolved: the file present,
// regular and readable, its size known, a refusal decided, every link its
// write follows checked. Then the old bytes of every range to be written go
// to the rollback journal (container/journal.h), the writes follow, the
// container is synced and the journal removed. A fault during the writes
// rolls the container back at once; a killed program leaves the journal,
// which rolls it back when the container is next opened.
#pragma once

#include <cstdint>

#include "container/container_file.h"
#include "container/replay_report.h"
#include "platform/line_list.h"

namespace omf::container {

struct InPlaceResult {
  std::int32_t next_line = 0;   // first line after the item lines consumed
  std::uint32_t replaced = 0;   // items whose bytes were written (or would be, in a dry run)
  std::uint32_t unchanged = 0;  // items whose file holds their bytes already: compared, not written
  std::uint32_t refused = 0;
  // Items of type 2 whose item file was edited (or is missing), which this
  // route does not put back, each with a warning.
  std::uint32_t warnings = 0;
};

// `file` is open for reading and writing. Takes one line per directory
// entry from `first_line` on; entries of type 25 or 90 read theirs ("NULL"
// keeps the item, anything else names the item file), entries of type 2
// compare theirs where they have one.
//
// Errors, all before the container is changed: "List index out of bounds
// (%d)", "Cannot open file %s" for an item file, CorruptContainer, "Cannot
// create file %s" for the journal or backup; then "Stream read error",
// "Stream write error" and Interrupted, after which the container is as it
// was before.
InPlaceResult ReplaceItemsInPlace(ContainerFile& file, const LineList& lines, std::int32_t first_line,
                                  ReplayObserver& observer, const ReplayOptions& options = {});

}  // namespace omf::container
