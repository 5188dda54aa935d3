// The undo record of an in-place replay, the undo it allows, and the
// restoring of a backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "container/backup.h"
#include "container/checksum.h"
#include "container/journal.h"
#include "container/replace_in_place.h"
#include "container/undo_record.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "support/child_process.h"
#include "support/container_builder.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::container {
namespace {

using testing::BuildContainer;
using testing::BuildOptions;
using testing::BuiltContainer;
using testing::Bytes;
using testing::FileExists;
using testing::InjectedFaults;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::StepFault;
using testing::TempDir;
using testing::WriteFileBytes;

// Replays `files` (one per entry, "" keeps the item) into `container` in place.
InPlaceResult ReplayFiles(const std::string& container, const std::vector<std::string>& files) {
  Plan plan;
  for (const auto& f : files) plan.push_back(f.empty() ? EntryPlan::Keep() : EntryPlan::File(f));
  auto file = ContainerFile::Open(container, OpenMode::kReadWrite);
  ReplayObserver quiet;
  return ReplaceItemsInPlace(file, FixedPlan(plan), quiet);
}

// A child that undoes the container's last replay and is killed at the
// step its arguments name: site, path end, step, container.
int UndoKilledAt(const std::vector<std::string>& args) {
  StepFault fault(static_cast<FaultSite>(std::stoi(args[0])), args[1], std::stoi(args[2]));
  fault.exit_process = true;
  InjectedFaults installed(fault);
  UndoLastReplay(args[3]);
  return 0;
}
const bool kUndoKilledAt = testing::RegisterChild("undo-killed-at", &UndoKilledAt);

// A child that replays the third entry of the container from a file and is
// killed at the step its arguments name: site, path end, step, container,
// file.
int ReplayKilledAt(const std::vector<std::string>& args) {
  StepFault fault(static_cast<FaultSite>(std::stoi(args[0])), args[1], std::stoi(args[2]));
  fault.exit_process = true;
  InjectedFaults installed(fault);
  ReplayFiles(args[3], {"", "", args[4]});
  return 0;
}
const bool kReplayKilledAt = testing::RegisterChild("replay-killed-at", &ReplayKilledAt);

class Undo : public ::testing::Test {
 protected:
  // c.omf in blocks of 64 bytes, its chains scattered, replayed once:
  // original_ before, replayed_ after.
  void SetUp() override {
    BuildOptions opt;
    opt.block_size = 64;
    opt.scatter = true;
    built_.emplace(BuildContainer(
        {{1, 25, PatternBytes(5000, 1)}, {2, 2, PatternBytes(40, 2)}, {3, 90, PatternBytes(3000, 3)}}, opt));
    built_->image.WriteTo(c_);
    original_ = ReadFileBytes(c_);
    WriteFileBytes(dir_ / "a.dat", PatternBytes(4999, 7));
    WriteFileBytes(dir_ / "c.dat", PatternBytes(3000, 8));
    ReplayFiles(c_, {dir_ / "a.dat", "", dir_ / "c.dat"});
    replayed_ = ReadFileBytes(c_);
    ASSERT_NE(replayed_, original_);
  }
  // The message UndoLastReplay raises, "" when it succeeds.
  std::string UndoError(const std::string& path, const UndoOptions& options = {}) {
    try {
      UndoLastReplay(path, options);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir_;
  std::string c_ = dir_ / "c.omf";
  std::string record_ = dir_ / "c.omf-undo";
  std::optional<BuiltContainer> built_;
  Bytes original_;
  Bytes replayed_;
};

TEST_F(Undo, TakesTheLastReplayBackByteForByteOnce) {
  EXPECT_TRUE(HasUndoRecord(c_));
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  // What the record costs: the old bytes and a little more.
  const auto record_size = std::filesystem::file_size(record_);
  EXPECT_GT(record_size, 4999u + 3000u);
  EXPECT_LT(record_size, 4999u + 3000u + 4096u);

  // A dry run checks and tells, and writes nothing.
  const UndoResult dry = UndoLastReplay(c_, {.dry_run = true});
  EXPECT_EQ(dry.record, record_);
  EXPECT_GE(dry.bytes, 4999u + 3000u);
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  EXPECT_TRUE(HasUndoRecord(c_));

  const UndoResult done = UndoLastReplay(c_);
  EXPECT_EQ(done.bytes, dry.bytes);
  EXPECT_EQ(done.ranges, dry.ranges);
  EXPECT_EQ(ReadFileBytes(c_), original_);
  EXPECT_FALSE(FileExists(record_));
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  // Undo does not undo itself.
  const std::string again = UndoError(c_);
  EXPECT_TRUE(again.starts_with("Cannot undo the last replay of " + c_ + ": it has no undo record")) << again;
  EXPECT_EQ(ReadFileBytes(c_), original_);
}

TEST_F(Undo, EachReplayThatWritesReplacesTheRecordAndOneThatWritesNothingKeepsIt) {
  // The same files again: nothing written, the record stays good.
  const Bytes record = ReadFileBytes(record_);
  EXPECT_EQ(ReplayFiles(c_, {dir_ / "a.dat", "", dir_ / "c.dat"}).unchanged, 2u);
  EXPECT_EQ(ReadFileBytes(record_), record);
  // Another edit: its record replaces the first, and undo goes back to
  // the first replay's result, not further.
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  ReplayFiles(c_, {"", "", dir_ / "c2.dat"});
  EXPECT_NE(ReadFileBytes(record_), record);
  UndoLastReplay(c_);
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
}

// Where the journal takes the record before it over (not on Windows).
#ifdef _WIN32
constexpr bool kTakesRecordOver = false;
#else
constexpr bool kTakesRecordOver = true;
#endif

// A replay's journal takes over the blocks of the record before it (which
// becomes worthless the moment the container changes), shorter or longer
// than it; a shorter one keeps the record's length (the bytes past its
// ranges mean nothing), and the record it leaves takes that replay back.
TEST_F(Undo, AReplayWritesItsJournalOverTheRecordBeforeIt) {
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  WriteFileBytes(dir_ / "a2.dat", PatternBytes(4000, 10));
  const std::vector<std::vector<std::string>> replays = {
      {"", "", dir_ / "c2.dat"},              // a shorter journal than the record's
      {dir_ / "a2.dat", "", dir_ / "c.dat"},  // a longer one
  };
  for (const auto& files : replays) {
    SCOPED_TRACE(files[2]);
    const Bytes before = ReadFileBytes(c_);
    const auto record = IdentityOf(record_);
    ASSERT_TRUE(record.has_value());
    const auto length = std::filesystem::file_size(record_);
    ReplayFiles(c_, files);
    if (kTakesRecordOver) {
      EXPECT_EQ(IdentityOf(record_), record);  // the same file, written over
      EXPECT_GE(std::filesystem::file_size(record_), length);
    }
    UndoLastReplay(c_, {.dry_run = true});
    const auto names = FolderEntries(dir_.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("."); }), 0);
    if (&files == &replays.back()) {
      UndoLastReplay(c_);
      EXPECT_EQ(ReadFileBytes(c_), before);
    }
  }
}

// Of a record longer than the journal by more than 1 GiB, the rest goes.
TEST_F(Undo, ARecordFarLongerThanTheJournalIsCutDown) {
  if (!kTakesRecordOver) GTEST_SKIP() << "Windows keeps the record as it is until the replay ends";
  std::filesystem::resize_file(record_, std::uint64_t{3} << 30);  // sparse: no blocks
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  ReplayFiles(c_, {"", "", dir_ / "c2.dat"});
  EXPECT_LT(std::filesystem::file_size(record_), 4096u + 2000u);
  UndoLastReplay(c_);
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
}

// Once the journal has taken the record over, a replay that fails leaves
// the container as it was but no record: said with the failure.
TEST_F(Undo, AFailingReplayThatTookTheRecordOverSaysItIsGone) {
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  {
    StepFault fault(FaultSite::kWrite, "/c.omf", 1);
    InjectedFaults installed(fault);
    try {
      ReplayFiles(c_, {"", "", dir_ / "c2.dat"});
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "Stream write error: " + c_ + ": No space left on device; rolled back: " + c_ + " is as it was" +
              (kTakesRecordOver ? "; the undo record of the replay before is gone (this replay's journal took it over)"
                                : ""));
    }
  }
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  EXPECT_EQ(HasUndoRecord(c_), !kTakesRecordOver);
  const auto names = FolderEntries(dir_.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("."); }), 0);
}

// A replay stopped once its journal has taken the record over leaves the
// container as it was, and says that the record is gone.
TEST_F(Undo, AStoppedReplayThatTookTheRecordOverSaysItIsGone) {
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  // The stop request comes with the journal's first write.
  struct StopAtJournal : FaultInjector {
    InterruptFlag stop;
    int At(FaultSite site, const std::string& path) override {
      if (site == FaultSite::kWrite && path.ends_with("-journal")) stop.Raise();
      return 0;
    }
  } injector;
  // A warning, not a notice: the loss is the user's to know.
  struct Warnings : ReplayObserver {
    std::vector<std::string> said;
    void Warning(const std::string& text) override { said.push_back(text); }
  } warnings;
  {
    InjectedFaults installed(injector);
    Plan plan = {EntryPlan::Keep(), EntryPlan::Keep(), EntryPlan::File(dir_ / "c2.dat")};
    auto file = ContainerFile::Open(c_, OpenMode::kReadWrite);
    EXPECT_THROW(ReplaceItemsInPlace(file, FixedPlan(plan), warnings, {.interrupt = &injector.stop}), Interrupted);
  }
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  EXPECT_EQ(HasUndoRecord(c_), !kTakesRecordOver);
  EXPECT_EQ(warnings.said, kTakesRecordOver
                               ? std::vector<std::string>{"The undo record of the replay before is gone (this stopped "
                                                          "replay's journal took it over)"}
                               : std::vector<std::string>{});
}

TEST_F(Undo, AContainerChangedSinceIsRefusedSayingWhatChanged) {
  const std::uint64_t data1 = built_->data_header_pos[0] + 24;  // the first byte of item 1's data
  const struct {
    const char* name;
    std::function<void()> change;
    std::string says;
  } cases[] = {
      {"a byte the replay wrote",
       [&] {
         Bytes b = replayed_;
         b[data1] ^= 1;
         WriteFileBytes(c_, b);
       },
       "it has changed since the replay: its bytes "},
      {"its size",
       [&] {
         Bytes b = replayed_;
         b.push_back(0);
         WriteFileBytes(c_, b);
       },
       "it has changed since the replay: it is " + std::to_string(replayed_.size() + 1) + " bytes long, not " +
           std::to_string(replayed_.size())},
      {"its header",
       [&] {
         Bytes b = replayed_;
         b[12] ^= 1;
         WriteFileBytes(c_, b);
       },
       "it has changed since the replay: its first block (the header) is not as the replay left it"},
      {"a damaged record",
       [&] {
         Bytes r = ReadFileBytes(record_);
         r[UndoLayout::kHeaderSize + UndoLayout::kRangeHeadSize + 1] ^= 1;
         WriteFileBytes(record_, r);
       },
       "its undo record " + record_ + " is damaged: its saved bytes "},
      {"a journal at the record's name",
       [&] {
         Bytes r = ReadFileBytes(record_);
         r[3] = 'J';
         WriteFileBytes(record_, r);
       },
       "its undo record " + record_ + " is not an undo record of this program"},
      {"a record cut short",
       [&] {
         Bytes r = ReadFileBytes(record_);
         r.resize(r.size() - 1);
         WriteFileBytes(record_, r);
       },
       "its undo record " + record_ + " does not have the length its ranges give"},
      // Last: the container is another file from here on.
      {"another file in its place, though byte for byte the same",
       [&] {
         // Written beside it first, so that it has a number of its own.
         WriteFileBytes(dir_ / "copy.omf", replayed_);
         std::filesystem::rename(dir_ / "copy.omf", c_);
       },
       "its undo record " + record_ + " was written for another file"},
  };
  // A changed byte is named with its item.
  const Bytes record = ReadFileBytes(record_);
  Bytes b = replayed_;
  b[data1] ^= 1;
  WriteFileBytes(c_, b);
  EXPECT_NE(UndoError(c_).find("(entry 0 (id 0001)) no longer hold what the replay wrote"), std::string::npos)
      << UndoError(c_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c_, replayed_);
    WriteFileBytes(record_, record);
    c.change();
    const Bytes before = ReadFileBytes(c_);
    const Bytes record_before = ReadFileBytes(record_);
    const std::string error = UndoError(c_);
    EXPECT_TRUE(error.starts_with("Cannot undo the last replay of " + c_ + ": " + c.says)) << error;
    EXPECT_TRUE(error.ends_with("; nothing was written")) << error;
    EXPECT_EQ(ReadFileBytes(c_), before);
    EXPECT_EQ(ReadFileBytes(record_), record_before);
  }
}

TEST_F(Undo, AFailingWriteRollsBackAndKeepsTheRecord) {
  int writes = 0;
  {
    WriteFileBytes(dir_ / "r.omf", replayed_);
    StepFault count(FaultSite::kWrite, "/c.omf", 0);
    InjectedFaults installed(count);
    UndoLastReplay(c_, {.dry_run = true});
    EXPECT_EQ(count.seen, 0);  // a dry run writes nothing
  }
  const Bytes record = ReadFileBytes(record_);
  {
    StepFault count(FaultSite::kWrite, "/c.omf", 0);
    InjectedFaults installed(count);
    UndoLastReplay(c_);
    writes = count.seen;
  }
  ASSERT_GT(writes, 10);
  for (int at : {1, writes / 2, writes}) {
    SCOPED_TRACE("write " + std::to_string(at));
    WriteFileBytes(c_, replayed_);
    WriteFileBytes(record_, record);
    {
      StepFault fault(FaultSite::kWrite, "/c.omf", at);
      InjectedFaults installed(fault);
      EXPECT_EQ(UndoError(c_), "Stream write error: " + c_ + ": No space left on device; rolled back: " + c_ +
                                   " is as it was, and its undo record is kept");
    }
    EXPECT_EQ(ReadFileBytes(c_), replayed_);
    EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
    EXPECT_EQ(ReadFileBytes(record_), record);
  }
  // The record still takes the replay back.
  UndoLastReplay(c_);
  EXPECT_EQ(ReadFileBytes(c_), original_);
}

TEST_F(Undo, AKilledUndoIsRolledBackAtTheNextOpeningAndCanBeMadeAgain) {
  ASSERT_EQ(
      testing::RunChild("undo-killed-at", {std::to_string(static_cast<int>(FaultSite::kWrite)), "/c.omf", "5", c_}), 9);
  ASSERT_TRUE(FileExists(dir_ / "c.omf-journal"));
  // A dry run writes nothing: it tells of the rollback and reads the
  // container as the rollback will leave it.
  const Bytes half = ReadFileBytes(c_);
  const Bytes journal = ReadFileBytes(dir_ / "c.omf-journal");
  std::vector<std::string> notices;
  const UndoResult dry =
      UndoLastReplay(c_, {.dry_run = true, .notice = [&](const std::string& t) { notices.push_back(t); }});
  EXPECT_EQ(notices, std::vector<std::string>{"An unfinished replay of " + c_ + " would be rolled back first"});
  EXPECT_EQ(ReadFileBytes(c_), half);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf-journal"), journal);
  EXPECT_TRUE(FileExists(record_));
  notices.clear();
  const UndoResult done = UndoLastReplay(c_, {.notice = [&](const std::string& t) { notices.push_back(t); }});
  EXPECT_EQ(notices, std::vector<std::string>{"Rolled back an unfinished replay of " + c_});
  EXPECT_EQ(done.bytes, dry.bytes);
  EXPECT_EQ(ReadFileBytes(c_), original_);
  EXPECT_FALSE(FileExists(record_));
}

// A dry run checks what the run checks before its first write: on a
// read-only medium both are refused alike, and nothing is written.
TEST_F(Undo, ADryRunIsRefusedWhereTheRunWouldBe) {
  struct ReadOnlyMedium : FaultInjector {
    int At(FaultSite site, const std::string& path) override {
      return site == FaultSite::kOpenForWriting && path.ends_with("c.omf") ? EROFS : 0;
    }
  } read_only;
  InjectedFaults installed(read_only);
  const std::string refused = "Cannot open file " + c_ + ": Read-only file system";
  EXPECT_EQ(UndoError(c_, {.dry_run = true}), refused);
  EXPECT_EQ(UndoError(c_), refused);
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  EXPECT_TRUE(FileExists(record_));
}

TEST_F(Undo, ARecordThatCannotBeKeptLeavesTheReplayWithoutOne) {
  // Renaming the journal fails: the replay stands, no journal and no
  // record (the first replay's no longer fits) are left, and a warning
  // (counted, so that the run ends with status 3) says so.
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  StepFault fault(FaultSite::kRename, "/c.omf-undo", 1);
  InjectedFaults installed(fault);
  struct Warnings : ReplayObserver {
    std::vector<std::string> said;
    void Warning(const std::string& text) override { said.push_back(text); }
  } warnings;
  auto file = ContainerFile::Open(c_, OpenMode::kReadWrite);
  const InPlaceResult r = ReplaceItemsInPlace(
      file, FixedPlan({EntryPlan::Keep(), EntryPlan::Keep(), EntryPlan::File(dir_ / "c2.dat")}), warnings);
  EXPECT_EQ(r.warnings, 1u);
  ASSERT_EQ(warnings.said.size(), 1u);
  EXPECT_TRUE(warnings.said[0].ends_with("; this replay of " + c_ + " cannot be taken back by omf undo"))
      << warnings.said[0];
  EXPECT_NE(ReadFileBytes(c_), replayed_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  EXPECT_FALSE(FileExists(record_));
}

TEST_F(Undo, AReplayKilledBeforeItsRecordIsMarkedLeavesOneThatUndoes) {
  // Killed between the rename and the marking: the replay stands, and the
  // journal at the record's name takes it back as a marked record would.
  WriteFileBytes(dir_ / "c2.dat", PatternBytes(2000, 9));
  ASSERT_EQ(testing::RunChild("replay-killed-at", {std::to_string(static_cast<int>(FaultSite::kWrite)), "/c.omf-undo",
                                                   "1", c_, dir_ / "c2.dat"}),
            9);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  ASSERT_NE(ReadFileBytes(c_), replayed_);
  UndoLastReplay(c_);
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  EXPECT_FALSE(FileExists(record_));
}

TEST_F(Undo, ForgetRemovesTheRecord) {
  EXPECT_TRUE(ForgetUndo(c_));
  EXPECT_FALSE(FileExists(record_));
  EXPECT_FALSE(ForgetUndo(c_));
  EXPECT_TRUE(UndoError(c_).starts_with("Cannot undo the last replay of " + c_ + ": it has no undo record"));
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
}

TEST_F(Undo, TheRecordIsFoundBesideTheRealFileWhateverPathReachesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: Wine cannot make them, and Windows needs a privilege to make one";
#endif
  std::filesystem::create_symlink("c.omf", dir_ / "l.omf");
  EXPECT_EQ(UndoRecordPath(dir_ / "l.omf"), record_);
  UndoLastReplay(dir_ / "l.omf");
  EXPECT_EQ(ReadFileBytes(c_), original_);
  EXPECT_EQ(std::filesystem::symlink_status(dir_ / "l.omf").type(), std::filesystem::file_type::symlink);
}

TEST_F(Undo, FromBackupTakesTheNewestBackup) {
  // Backups take the first free name: once .bak was removed, the newest
  // is .bak again, older than neither number says.
  auto backup = [&](const std::string& name, const Bytes& bytes, int age_minutes) {
    WriteFileBytes(dir_ / name, bytes);
    std::filesystem::last_write_time(dir_ / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
  };
  EXPECT_EQ(NewestBackupPath(c_), std::nullopt);
  backup("c.omf.bak.1", replayed_, 30);
  backup("c.omf.bak.2", replayed_, 20);
  EXPECT_EQ(NewestBackupPath(c_), dir_ / "c.omf.bak.2");
  backup("c.omf.bak", original_, 10);
  ASSERT_EQ(NewestBackupPath(c_), dir_ / "c.omf.bak");

  RestoreBackup(c_, dir_ / "c.omf.bak", {.dry_run = true});
  EXPECT_EQ(ReadFileBytes(c_), replayed_);
  RestoreBackup(c_, dir_ / "c.omf.bak");
  EXPECT_EQ(ReadFileBytes(c_), original_);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf.bak"), original_);
  EXPECT_FALSE(FileExists(record_));  // it belonged to the file replaced

  // What is not a container that reads completely is refused, and so is
  // a link; the container stays as it is.
  WriteFileBytes(dir_ / "c.omf.bak.3", Bytes(100, 7));
  Bytes cut = replayed_;
  cut.resize(cut.size() / 2);
  WriteFileBytes(dir_ / "c.omf.bak.4", cut);
  std::vector<std::string> refused = {"c.omf.bak.3", "c.omf.bak.4"};
#ifndef _WIN32
  std::filesystem::create_symlink("c.omf.bak.1", dir_ / "c.omf.bak.5");
  refused.push_back("c.omf.bak.5");
#endif
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    try {
      RestoreBackup(c_, dir_ / name);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_TRUE(
          std::string(e.what()).starts_with("Cannot restore " + c_ + " from the backup " + (dir_ / name) + ": "))
          << e.what();
    }
    EXPECT_EQ(ReadFileBytes(c_), original_);
  }
}

}  // namespace
}  // namespace omf::container
