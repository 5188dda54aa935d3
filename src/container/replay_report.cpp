/*
 * Turns a replay's per-item action and per-entry status into text: StatusWords gives phrases for
 * people, StatusKey single-token keys for JSON, and two predicates sort statuses into edits that
 * go back and edits a replay passes over.
 */
#include "container/replay_report.h"

namespace omf::container {

const char* ActionName(ItemAction action) {
  switch (action) {
    case ItemAction::kReplaced:
      return "replaced";
    case ItemAction::kKept:
      return "kept";
    case ItemAction::kRefused:
      return "refused";
    case ItemAction::kPassedOver:
      return "passed over";
    case ItemAction::kFromFile:
      return "from file";
  }
  // Reached only for a value outside the five enumerators, such as one cast from a stray integer.
  return "?";
}

const char* StatusWords(EntryStatus status) {
  switch (status) {
    case EntryStatus::kUnchanged:
      return "unchanged";
    case EntryStatus::kInPlace:
      return "edited, goes back in place";
    case EntryStatus::kInRebuild:
      return "edited, goes back in the rebuild";
    case EntryStatus::kTooLong:
      return "edited but too long";
    case EntryStatus::kPlainNeedsRebuild:
      return "edited, type 2: only a rebuild puts it back";
    case EntryStatus::kFileMissing:
      return "file missing";
    case EntryStatus::kNoData:
      return "no data";
    case EntryStatus::kKept:
      return "kept";
  }
  return "?";
}

// Keys match StatusWords for kUnchanged and kKept and otherwise use underscores in place of the
// phrases' spaces and commas.
const char* StatusKey(EntryStatus status) {
  switch (status) {
    case EntryStatus::kUnchanged:
      return "unchanged";
    case EntryStatus::kInPlace:
      return "in_place";
    case EntryStatus::kInRebuild:
      return "in_rebuild";
    case EntryStatus::kTooLong:
      return "too_long";
    case EntryStatus::kPlainNeedsRebuild:
      return "type2_needs_rebuild";
    case EntryStatus::kFileMissing:
      return "file_missing";
    case EntryStatus::kNoData:
      return "no_data";
    case EntryStatus::kKept:
      return "kept";
  }
  return "?";
}

// kUnchanged and kKept are false: nothing edited goes back there.
bool GoesBack(EntryStatus status) { return status == EntryStatus::kInPlace || status == EntryStatus::kInRebuild; }

// kNoData is false: without data there is no edit to pass over.
bool PassedOverEdit(EntryStatus status) {
  return status == EntryStatus::kTooLong || status == EntryStatus::kPlainNeedsRebuild ||
         status == EntryStatus::kFileMissing;
}

}  // namespace omf::container
