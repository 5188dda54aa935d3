// In-place item replacement: item files written back into the chains where
// the items' old data lies, for items of type 25 and 90, all or nothing per
// container.
//
// Of an item only the data header's BodySize (new length + 12), DataSize
// (new length) and the data bytes change; links, records and the file's
// size stay as they are. An item file longer than the item's current
// DataSize does not fit its chain: it is refused with a warning, the item
// is left as it is, and the other items go on. Plans are applied in
// directory order: where entries share an item record, a later entry's
// plan is checked against the item as the earlier ones leave it.
//
// Items of type 2 are not replaced in place; an item file of one that
// differs from the item's data (an edit this route would lose) is named in
// a warning, and so is one that is missing.
//
// Before the first byte is written the whole container is checked as
// extraction checks it and every entry's plan is looked at: the file present,
// regular and readable, its size known, a refusal decided, every link its
// write follows checked. Then the old bytes of every range to be written go
// to the rollback journal (container/journal.h), the writes follow, the
// container is synced and the journal removed. A fault during the writes
// rolls the container back at once; a killed program leaves the journal,
// which rolls it back when the container is next opened.
#pragma once

#include <cstdint>

#include "container/container_file.h"
#include "container/plan.h"
#include "container/replay_report.h"

namespace omf::container {

struct InPlaceResult {
  std::uint32_t replaced = 0;   // items whose bytes were written (or would be, in a dry run)
  std::uint32_t unchanged = 0;  // items whose file holds their bytes already: compared, not written
  std::uint32_t refused = 0;
  // Items of type 2 whose item file was edited (or is missing), which this
  // route does not put back, and a replay whose undo record could not be
  // kept: each with a warning.
  std::uint32_t warnings = 0;
  // Classifying (ReplayOptions::classify): planned item files that do not exist.
  std::uint32_t missing = 0;
};

// `file` is open for reading and writing. The plan is asked for once the
// container is checked; entries of type 25 or 90 take their item file or
// keep their data, entries of type 2 compare theirs where they have one.
//
// Errors, all before the container is changed: those of the plan source,
// "Cannot open file %s" for an item file, CorruptContainer, "Cannot create
// file %s" for the journal or backup; then "Stream read error", "Stream
// write error" and Interrupted, after which the container is as it was
// before.
InPlaceResult ReplaceItemsInPlace(ContainerFile& file, const PlanSource& plan, ReplayObserver& observer,
                                  const ReplayOptions& options = {});

}  // namespace omf::container
