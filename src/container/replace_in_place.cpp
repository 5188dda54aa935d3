#include "container/replace_in_place.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "container/backup.h"
#include "container/chain.h"
#include "container/data_compare.h"
#include "container/item_data_reader.h"
#include "container/journal.h"
#include "container/undo_record.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/step_reader.h"

namespace omf::container {
namespace {

// The container is synced once its items are written: have the disk take
// the writes in steps of this size meanwhile, so the sync finds little left.
constexpr std::uint64_t kWriteBehindStep = 8 << 20;
// Item files are read in steps of this size.
constexpr std::uint64_t kItemStep = 4 << 20;

struct PlannedItem {
  ItemReport report;
  const ScannedEntry* entry = nullptr;
  // The first entry that names the same item record: the item this plan
  // changes, whichever of its entries the plan belongs to.
  std::uint32_t record = 0;
  std::string path;  // the item file, resolved
  // Replaced by what it holds already: the same size words and bytes. It
  // needs no journal and no writes.
  bool as_it_is = false;
};

std::string What(const ScannedEntry& e) { return DescribeEntry(e.index, e.entry); }

// Whether `source`, read from its start, holds the item's data run byte
// for byte: compared ahead of the plan where it could be, else here.
bool HoldsTheData(ContainerFile& file, const ScannedEntry& e, const std::string& path, FileStream& source,
                  DataCompares& compares) {
  if (const auto same = compares.Result(e, path)) return *same;
  return SameAsRun(file, e, source, compares.Buffers());
}

// Whether writing `source` (of the item's DataSize) over the item would
// leave the container as it is: the size words and the bytes. An unchanged
// item costs a read of both, and saves its journal and its writes. Most
// items of a manifest replayed after editing one are unchanged.
bool HoldsAlready(ContainerFile& file, const ScannedEntry& e, const std::string& path, FileStream& source,
                  DataCompares& compares) {
  std::array<unsigned char, 4> body{};
  file.ReadFixed(e.loc.data_header_pos + SizedDataHeader::kBodySizePos, body.data(), body.size(),
                 What(e) + ": data header");
  if (DecodeWord(body.data()) != e.loc.data_size + ItemHeader::kEncodedSize) return false;
  return HoldsTheData(file, e, path, source, compares);
}

// An item of type 2 is not replaced in place, only by a rebuild; its item
// file is compared to tell whether it was edited, which would otherwise be
// lost without a word. Warns where it was edited or is missing.
EntryStatus CheckPlainItem(ContainerFile& file, const ScannedEntry& e, const EntryPlan& plan, ReplayObserver& observer,
                           DataCompares& compares) {
  if (!PathExists(plan.path)) {
    observer.Warning("Item file " + plan.Shown() + " does not exist; " + What(e) + " keeps its data");
    return EntryStatus::kFileMissing;
  }
  FileStream source = FileStream::Open(plan.path, OpenMode::kReadOnly);
  if (source.Size() == e.loc.data_size && HoldsTheData(file, e, plan.path, source, compares)) {
    return EntryStatus::kUnchanged;
  }
  observer.Warning(FileNamePart(plan.Shown()) +
                   " was edited, but items of type 2 go back only through a rebuild: change #Format to EOMF");
  return EntryStatus::kPlainNeedsRebuild;
}

// Checks the item's data run to its end (the scan leaves the runs to the
// replay, which reads most of them anyway to compare them).
void CheckRun(ContainerFile& file, const ScannedEntry& e) {
  auto cursor = ChainCursor::StartRun(e.loc.run_start, file.BlockSize());
  SkipChained(file, cursor, e.loc.data_size, What(e) + ": data");
}

Error ItemFileChanged(const std::string& path) {
  return Error("Item file " + path + " changed while its container was replayed");
}

// Decides what becomes of an item of type 25 or 90 under its plan, whose
// DataSize is `data_size` by now; `changed` tells that an earlier entry of
// this replay changes the item already. Nothing is written.
PlannedItem PlanItem(ContainerFile& file, const ScannedEntry& e, std::uint64_t data_size, bool changed,
                     const EntryPlan& plan, ReplayObserver& observer, const ReplayOptions& options,
                     DataCompares& compares) {
  PlannedItem item;
  item.entry = &e;
  item.record = e.Record();
  ItemReport& report = item.report;
  report.index = e.index;
  report.item_id = e.entry.item_id;
  report.item_type = e.loc.type;
  report.old_size = data_size;
  report.new_size = data_size;
  if (!plan.TakesFile()) {
    report.action = ItemAction::kKept;
    report.status = EntryStatus::kKept;
    return item;
  }
  report.file = plan.Shown();
  item.path = plan.path;
  if (options.classify && !PathExists(item.path)) {
    report.action = ItemAction::kKept;
    report.status = EntryStatus::kFileMissing;
    observer.Warning("Item file " + report.file + " does not exist; " + What(e) + " would fail the replay");
    return item;
  }
  FileStream source = FileStream::Open(item.path, OpenMode::kReadOnly);
  report.new_size = source.Size();
  if (plan.size && *plan.size != report.new_size) throw ItemFileChanged(item.path);
  if (report.new_size > data_size) {
    report.action = ItemAction::kRefused;
    report.status = EntryStatus::kTooLong;
    observer.Warning("Item file " + report.file + " is " + std::to_string(report.new_size) +
                     " bytes, longer than the " + std::to_string(data_size) + " bytes of " + What(e) +
                     "; the item is left unchanged");
    return item;
  }
  // Every link the new bytes will follow is checked before anything is
  // written (new_size <= DataSize): by the compare, which reads the run to
  // its end where it finds no difference, or else by CheckRun.
  report.action = ItemAction::kReplaced;
  item.as_it_is = !changed && report.new_size == e.loc.data_size && HoldsAlready(file, e, item.path, source, compares);
  report.unchanged = item.as_it_is;
  report.status = item.as_it_is ? EntryStatus::kUnchanged : EntryStatus::kInPlace;
  return item;
}

// Plans `item` of type 25 or 90, which replaces its item, against what an
// earlier section of this run (`earlier`) put into that item. A dry run
// (`unwritten`), which has not written it, compares the two item files;
// the real run found the container holding those bytes already. A file
// with other bytes for the item is warned of: the later section undoes
// the earlier one.
void PlanAfterEarlierSection(PlannedItem& item, const ReplaySession::ReplacedItem& earlier, bool unwritten,
                             ReplayObserver& observer, InPlaceResult& result) {
  ItemReport& report = item.report;
  if (unwritten) {
    item.as_it_is = report.new_size == earlier.data_size && SameItemFiles(item.path, earlier.path);
    report.unchanged = item.as_it_is;
    report.status = item.as_it_is ? EntryStatus::kUnchanged : EntryStatus::kInPlace;
  }
  if (item.as_it_is) return;
  observer.Warning("Item file " + report.file + " holds other bytes for " + What(*item.entry) + " than " +
                   earlier.file + ", which an earlier section of this run put back; the item gets those of " +
                   report.file);
  ++result.warnings;
}

// Records in the run's ReplaySession what the items of `plan` that are
// written (in a dry run, would be) hold by now.
void NoteReplaced(const std::vector<PlannedItem>& plan, const FileIdentity& identity, ReplaySession* session) {
  if (session == nullptr) return;
  for (const PlannedItem& item : plan) {
    if (item.report.action != ItemAction::kReplaced || item.as_it_is) continue;
    session->replaced[{identity, item.record}] = {item.report.file, item.path, item.report.new_size};
  }
}

// The old bytes of every range the replacement of `item` will write, and
// the new bytes it will write there, in the order it writes them, one
// range per write of WriteItem (the run's payloads joined as WriteChained
// joins them); returns the end of the last of those ranges.
std::uint64_t JournalItem(ContainerFile& file, const PlannedItem& item, JournalWriter& journal) {
  const ItemLocation& loc = item.entry->loc;
  std::uint64_t end = 0;
  bool run_begun = false;  // the run's first payload starts a write of its own
  const auto save = [&](std::uint64_t pos, std::uint64_t len) {
    if (run_begun) {
      journal.SaveMore(pos, len);
    } else {
      journal.Save(pos, len);
    }
    end = std::max(end, pos + len);
  };
  const std::uint64_t length = item.report.new_size;
  FileStream source = FileStream::Open(item.path, OpenMode::kReadOnly);
  std::array<unsigned char, 4> word{};
  save(loc.data_header_pos + SizedDataHeader::kBodySizePos, 4);
  EncodeWord(word.data(), static_cast<std::uint32_t>(length + ItemHeader::kEncodedSize));
  journal.Replacement(word.data(), word.size());
  save(loc.data_header_pos + SizedDataHeader::kDataSizePos, 4);
  EncodeWord(word.data(), static_cast<std::uint32_t>(length));
  journal.Replacement(word.data(), word.size());
  auto cursor = ChainCursor::StartRun(loc.run_start, file.BlockSize());
  StepReader reader(source, 0, length, kItemStep);  // read ahead while the bytes are summed
  std::span<const unsigned char> in;
  std::size_t in_next = 0;
  std::size_t in_len = 0;
  WalkChain(file, cursor, length, What(*item.entry) + ": data", [&](std::uint64_t pos, std::size_t len) {
    save(pos, len);
    run_begun = true;
    while (len > 0) {
      if (in_next == in_len) {
        file.CheckInterrupt();
        in = reader.Next();
        in_len = in.size();
        if (in_len == 0) throw ItemFileChanged(item.path);  // shorter than planned
        in_next = 0;
      }
      const std::size_t n = std::min(len, in_len - in_next);
      journal.Replacement(in.data() + in_next, n);
      in_next += n;
      len -= n;
    }
  });
  return end;
}

void WriteItem(ContainerFile& file, const PlannedItem& item) {
  const ItemLocation& loc = item.entry->loc;
  const std::uint64_t length = item.report.new_size;
  FileStream source = FileStream::Open(item.path, OpenMode::kReadOnly);
  // Its size as planned, and as its journal has it.
  if (source.Size() != length) throw ItemFileChanged(item.path);
  std::array<unsigned char, 4> word{};
  EncodeWord(word.data(), static_cast<std::uint32_t>(length + ItemHeader::kEncodedSize));
  file.WriteAt(loc.data_header_pos + SizedDataHeader::kBodySizePos, word.data(), word.size());
  EncodeWord(word.data(), static_cast<std::uint32_t>(length));
  file.WriteAt(loc.data_header_pos + SizedDataHeader::kDataSizePos, word.data(), word.size());
  auto cursor = ChainCursor::StartRun(loc.run_start, file.BlockSize());
  WriteChained(file, cursor, length, source, What(*item.entry) + ": data");
}

}  // namespace

InPlaceResult ReplaceItemsInPlace(ContainerFile& file, const PlanSource& plan_source, ReplayObserver& observer,
                                  const ReplayOptions& options) {
  file.SetInterrupt(options.interrupt);
  // The replay reads the bytes of the runs with large reads (ItemDataReader,
  // the journal's ranges), which cost less than a mapping's page faults;
  // the walks of the journal and of the writes read only the link words,
  // through the mapping: a touch of each block's page there costs less
  // than reading the blocks whole for their links.
  // Every data run is checked before anything is written: by the compare
  // that reads it to its end, or by CheckRun below, so that an unchanged
  // item is read once.
  const ContainerScan scan = ScanContainer(file, {.walk_data = false});
  const Plan entry_plans = plan_source(scan.entries);
  if (entry_plans.size() != scan.entries.size()) {
    throw Error("A plan of " + std::to_string(entry_plans.size()) + " entries does not fit the directory of " +
                file.Path() + ", which has " + std::to_string(scan.entries.size()));
  }
  observer.ItemsAhead(scan.entries.size());

  InPlaceResult result;
  std::vector<PlannedItem> plan;
  plan.reserve(scan.entries.size());
  const FileIdentity identity = file.Stream().Identity();
  // The plans are applied in directory order. Entries that share an item
  // record change one item: each plan is made against the item as the ones
  // before it leave it, its DataSize above all.
  struct RecordState {
    std::uint64_t data_size = 0;
    bool changed = false;  // a planned write changes its bytes
    // What an earlier section of this run put into the item, if any.
    const ReplaySession::ReplacedItem* earlier = nullptr;
  };
  std::map<std::uint32_t, RecordState> records;  // by the record's first entry
  // Type 2 items compared already, with their file: the status found.
  std::map<std::pair<std::uint32_t, std::string>, EntryStatus> compared;
  // The item files of the first entry of each item with data, compared
  // with their runs two at a time before the plan is made.
  std::vector<DataCompares::Wanted> wanted;
  for (const ScannedEntry& e : scan.entries) {
    const EntryPlan& entry_plan = entry_plans[e.index];
    if (e.shares_with == kNoEarlierEntry && e.loc.kind != ItemKind::kNoData && entry_plan.TakesFile()) {
      wanted.push_back({&e, entry_plan.path});
    }
  }
  DataCompares compares(file, wanted);
  for (const ScannedEntry& e : scan.entries) {
    file.CheckInterrupt();
    const EntryPlan& entry_plan = entry_plans[e.index];
    const std::uint32_t record = e.Record();
    if (e.loc.kind != ItemKind::kSized) {
      PlannedItem item;
      item.entry = &e;
      item.record = record;
      ItemReport& report = item.report;
      report.index = e.index;
      report.item_id = e.entry.item_id;
      report.item_type = e.loc.type;
      report.old_size = report.new_size = e.loc.data_size;
      report.action = ItemAction::kPassedOver;
      report.status = e.loc.kind == ItemKind::kPlain ? EntryStatus::kKept : EntryStatus::kNoData;
      if (e.loc.kind == ItemKind::kPlain && entry_plan.TakesFile()) {
        report.file = entry_plan.Shown();
        const auto key = std::make_pair(record, entry_plan.path);
        auto found = compared.find(key);
        if (found == compared.end()) {
          found = compared.emplace(key, CheckPlainItem(file, e, entry_plan, observer, compares)).first;
          if (found->second != EntryStatus::kUnchanged) ++result.warnings;
        }
        report.status = found->second;
      }
      if (e.loc.kind == ItemKind::kPlain && e.shares_with == kNoEarlierEntry &&
          report.status != EntryStatus::kUnchanged && !compares.RunChecked(e)) {
        CheckRun(file, e);
      }
      plan.push_back(std::move(item));
      continue;
    }
    auto state = records.find(record);
    if (state == records.end()) {
      RecordState fresh;
      fresh.data_size = e.loc.data_size;
      if (options.session) {
        if (const auto earlier = options.session->replaced.find({identity, record});
            earlier != options.session->replaced.end()) {
          fresh.earlier = &earlier->second;
          // A dry run has not written it: the item as that section leaves it.
          if (options.dry_run) fresh.data_size = earlier->second.data_size;
        }
      }
      state = records.emplace(record, fresh).first;
    }
    const bool first_of_record = !state->second.changed;
    const bool unwritten_earlier = options.dry_run && state->second.earlier != nullptr && first_of_record;
    plan.push_back(PlanItem(file, e, state->second.data_size, state->second.changed || unwritten_earlier, entry_plan,
                            observer, options, compares));
    PlannedItem& item = plan.back();
    if (e.shares_with == kNoEarlierEntry && !item.as_it_is && !compares.RunChecked(e)) CheckRun(file, e);
    if (state->second.earlier != nullptr && first_of_record && item.report.action == ItemAction::kReplaced) {
      PlanAfterEarlierSection(item, *state->second.earlier, unwritten_earlier, observer, result);
    }
    if (item.report.action == ItemAction::kReplaced) {
      ++(item.as_it_is ? result.unchanged : result.replaced);
      state->second.data_size = item.report.new_size;
      state->second.changed = state->second.changed || !item.as_it_is;
    }
    if (item.report.action == ItemAction::kRefused) ++result.refused;
    if (item.report.status == EntryStatus::kFileMissing) ++result.missing;
  }

  const std::string journal_path = JournalPath(file.Path());
  const std::string undo_path = UndoRecordPath(file.Path());
  const bool replaces = result.replaced + result.unchanged > 0;
  const bool writes = result.replaced > 0;  // some replaced item is not as it is already
  const bool back_up = (options.backup_only_when_writing ? writes : replaces) && options.backup &&
                       (options.session == nullptr || options.session->backed_up.count(file.Stream().Identity()) == 0);
  if (writes && options.session != nullptr && options.session->WroteInPlace(identity)) {
    // Each writing replay's undo record replaces the one before: the
    // earlier section's changes stay when this record is taken back.
    observer.Warning(file.Path() +
                     ": an earlier section of this run writes it in place too; its undo record keeps only the "
                     "changes of the last section, and an undo takes back only those");
    ++result.warnings;
  }
  if (writes) {
    // A dry run may find the journal of an unfinished replay, which the
    // real run rolls back first; it reads the container as that leaves it.
    if (!file.Stream().Patched() && PathExists(journal_path)) {
      throw CannotCreateFile(journal_path, SystemReason(EEXIST));
    }
    if (options.inputs) {
      options.inputs->CheckOutput(journal_path);
      options.inputs->CheckOutput(undo_path);
    }
  }
  if (options.dry_run && writes) {
    // What the run finds when it renames its journal to the undo record
    // (a rename replaces a file of any other kind, never a folder).
    if (EntryKindOf(undo_path) == EntryKind::kFolder) {
      observer.Warning("Cannot create file " + undo_path + ": " + SystemReason(EISDIR) + "; this replay of " +
                       file.Path() + " cannot be taken back by omf undo");
      ++result.warnings;
    }
  }
  if (options.dry_run || !replaces) {
    if (back_up) observer.Notice("A backup of " + file.Path() + " would go to " + FreeBackupPath(file.Path()));
    for (const PlannedItem& item : plan) observer.Item(item.report);
    NoteReplaced(plan, identity, options.session);
    return result;
  }

  if (back_up) {
    observer.Notice("Backed up " + file.Path() + " to " + BackUpContainer(file));
    if (options.session) options.session->backed_up.insert(file.Stream().Identity());
  }
  if (!writes) {
    for (const PlannedItem& item : plan) observer.Item(item.report);
    return result;
  }
  // The earlier replay's undo record is worthless once this one writes;
  // the journal takes over its blocks, which saves freeing them and
  // allocating as many. Should this replay fail, that record is gone: said
  // with the failure.
  bool record_gone = false;
  const auto with_record = [&](std::string text) {
    if (record_gone) text += "; the undo record of the replay before is gone (this replay's journal took it over)";
    return text;
  };
  const auto stopped = [&] {
    if (record_gone) {
      observer.Warning("The undo record of the replay before is gone (this stopped replay's journal took it over)");
    }
  };
  try {
    JournalWriter journal(file, undo_path);
    record_gone = journal.ReusedFile();
    std::uint64_t end = 0;  // of the last byte to be written
    for (const PlannedItem& item : plan) {
      if (item.report.action == ItemAction::kReplaced && !item.as_it_is) {
        end = std::max(end, JournalItem(file, item, journal));
      }
    }
    // A write past the limit on file sizes (ulimit -f) would fail, and so
    // would the rollback of it: refused before the first write.
    if (const std::uint64_t limit = FileSizeLimit(); end > limit) {
      throw StreamWriteError(SystemReason(EFBIG) + " (the replay writes up to byte " + std::to_string(end) +
                             ", past the limit of " + std::to_string(limit) + " bytes on the files it writes)");
    }
    journal.Seal();
  } catch (const Interrupted&) {
    stopped();
    throw;
  } catch (const Error& e) {
    throw Error(with_record(std::string(e.what()) + "; " + file.Path() + " is unchanged"));
  }
  file.Stream().SetWriteBehind(kWriteBehindStep);
  try {
    for (const PlannedItem& item : plan) {
      if (item.report.action == ItemAction::kReplaced && !item.as_it_is) WriteItem(file, item);
      observer.Item(item.report);
    }
    file.Stream().Sync();
  } catch (const std::exception& fault) {
    // Undo what was written. Should that fail too, the journal stays and
    // rolls the container back when it is next opened.
    try {
      RollBackFromJournal(file.Stream(), journal_path);
    } catch (const std::exception& e) {
      throw Error(with_record(std::string(fault.what()) + "; " + e.what()));
    }
    // Said with the failure: the container is as it was.
    if (dynamic_cast<const Interrupted*>(&fault) != nullptr) stopped();
    if (dynamic_cast<const Interrupted*>(&fault) != nullptr || dynamic_cast<const Error*>(&fault) == nullptr) throw;
    throw Error(with_record(std::string(fault.what()) + "; rolled back: " + file.Path() + " is as it was"));
  }
  // The journal becomes the undo record (container/undo_record.h),
  // replacing an earlier replay's. Where it cannot, the replay stands, the
  // journal goes, and so does an earlier record, which no longer fits: a
  // warning, since what the user counted on taking back cannot be.
  try {
    KeepJournalForUndo(journal_path, undo_path);
  } catch (const Error& e) {
    if (PathExists(journal_path)) RemoveJournal(journal_path);
    RemoveFile(undo_path);
    observer.Warning(std::string(e.what()) + "; this replay of " + file.Path() + " cannot be taken back by omf undo");
    ++result.warnings;
  }
  NoteReplaced(plan, identity, options.session);
  return result;
}

}  // namespace omf::container
