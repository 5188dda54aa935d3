// In-place replacement: what is written, what is refused, what stays.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "container/checksum.h"
#include "container/corrupt.h"
#include "container/extract.h"
#include "container/journal.h"
#include "container/replace_in_place.h"
#include "manifest/item_plan.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "support/child_process.h"
#include "support/container_builder.h"
#include "support/extract_all.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::container {
namespace {

using testing::BuildContainer;
using testing::BuildOptions;
using testing::BuiltContainer;
using testing::Bytes;
using testing::ExtractToManifest;
using testing::FileExists;
using testing::InjectedFaults;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::StepFault;
using testing::TempDir;
using testing::TestItem;
using testing::WriteFileBytes;

// The plan that lines naming item files by whole paths give ("NULL" keeps).
PlanSource PlanOf(const std::vector<std::string>& lines) {
  Plan plan;
  for (const auto& line : lines) plan.push_back(line == "NULL" ? EntryPlan::Keep() : EntryPlan::File(line));
  return FixedPlan(plan);
}

struct Recorder : ReplayObserver {
  std::vector<ItemReport> items;
  std::vector<std::string> warnings;
  void Item(const ItemReport& r) override { items.push_back(r); }
  void Warning(const std::string& m) override { warnings.push_back(m); }
};

class InPlace : public ::testing::Test {
 protected:
  // Writes the container and returns its path.
  std::string Make(const std::vector<TestItem>& items, BuildOptions opt = {}) {
    opt.scatter = true;
    built_.emplace(BuildContainer(items, opt));
    built_->image.WriteTo(dir_ / "c.omf");
    return dir_ / "c.omf";
  }
  std::string Item(const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  // The item lines of a manifest, `first` lines after its start.
  InPlaceResult Replay(const std::vector<std::string>& item_lines, std::int32_t first = 0, ReplayOptions options = {},
                       const std::string& manifest = {}) {
    LineList lines;
    for (std::int32_t i = 0; i < first; ++i) lines.Add("#Source: not read");
    for (const auto& l : item_lines) lines.Add(l);
    auto file = ContainerFile::Open(dir_ / "c.omf", OpenMode::kReadWrite);
    return ReplaceItemsInPlace(file, PlanOfLines(lines, first, manifest), rec_, options);
  }
  manifest::ItemLinesSource LinesSource(const LineList& lines, std::int32_t first = 0,
                                        const std::string& manifest = {}) {
    manifest::ItemLinesSource source;
    source.lines = &lines;
    source.first_line = first;
    source.route = manifest::kFormatInPlace;
    source.output_folder = dir_.path();
    source.manifest = manifest;
    source.container = dir_ / "c.omf";
    return source;
  }
  PlanSource PlanOfLines(const LineList& lines, std::int32_t first = 0, const std::string& manifest = {}) {
    return manifest::PlanFromItemLines(LinesSource(lines, first, manifest), &consumed_);
  }
  // The items as extraction now sees them.
  std::vector<Bytes> Extracted() { return testing::ExtractAll(dir_ / "c.omf", dir_ / "x"); }
  std::uint32_t FileWord(std::uint64_t pos) const {
    const Bytes b = ReadFileBytes(dir_ / "c.omf");
    return DecodeWord(b.data() + pos);
  }

  TempDir dir_;
  std::int32_t consumed_ = -1;  // item lines the last plan took
  std::optional<BuiltContainer> built_;
  Recorder rec_;
};

TEST_F(InPlace, ReplacesTypes25And90AlongTheirChains) {
  const Bytes old0 = PatternBytes(3000, 1), old2 = PatternBytes(700, 3);
  Make({{1, 25, old0},
        {2, 2, PatternBytes(50, 2)},
        {3, 90, old2},
        {4, 19, {}},
        {5, 25, PatternBytes(9, 5)},
        {6, 25, PatternBytes(40, 6)}});
  const Bytes new0 = PatternBytes(2500, 11);  // shorter, still several blocks
  const Bytes new2 = PatternBytes(700, 13);   // same length
  auto r = Replay({Item("a.dat", new0), Item("b.dat", PatternBytes(50, 99)), Item("c.dat", new2), "ignored",
                   Item("e.dat", {}), "NULL"},
                  3);
  EXPECT_EQ(consumed_, 6);
  EXPECT_EQ(r.replaced, 3u);
  EXPECT_EQ(r.refused, 0u);

  const auto items = Extracted();
  EXPECT_EQ(items[0], new0);
  EXPECT_EQ(items[1], PatternBytes(50, 2));  // type 2: passed over though its line names a file
  EXPECT_EQ(items[2], new2);
  EXPECT_TRUE(items[4].empty());
  EXPECT_EQ(items[5], PatternBytes(40, 6));  // "NULL" keeps the item

  // Size words: BodySize = L + 12, DataSize = L; the type stays 90; old
  // bytes after the new data remain.
  const std::uint64_t head0 = built_->data_header_pos[0];
  EXPECT_EQ(FileWord(head0 + 4), 2500u + 12);
  EXPECT_EQ(FileWord(head0 + 20), 2500u);
  EXPECT_EQ(FileWord(built_->data_header_pos[4] + 4), 12u);
  EXPECT_EQ(FileWord(built_->item_pos[2] + 12), 90u);
  const Bytes file = ReadFileBytes(dir_ / "c.omf");
  Bytes original = built_->image.bytes();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < file.size(); ++i) changed += file[i] != original[i];
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(file.size(), original.size());
}

TEST_F(InPlace, LongerItemFileIsRefusedUntouchedAndTheWalkGoesOn) {
  Make({{1, 25, PatternBytes(100, 1)}, {2, 25, PatternBytes(100, 2)}});
  const Bytes before = ReadFileBytes(dir_ / "c.omf");
  const std::string longer = Item("long.dat", PatternBytes(101, 7));
  auto r = Replay({longer, Item("ok.dat", PatternBytes(60, 8))});
  EXPECT_EQ(r.refused, 1u);
  EXPECT_EQ(r.replaced, 1u);
  ASSERT_EQ(rec_.warnings.size(), 1u);
  EXPECT_NE(rec_.warnings[0].find(longer), std::string::npos);
  EXPECT_NE(rec_.warnings[0].find("101 bytes"), std::string::npos);
  EXPECT_NE(rec_.warnings[0].find("100 bytes"), std::string::npos);
  const auto items = Extracted();
  EXPECT_EQ(items[0], PatternBytes(100, 1));
  EXPECT_EQ(items[1], PatternBytes(60, 8));
  // Nothing of the refused item changed, size words included.
  const Bytes after = ReadFileBytes(dir_ / "c.omf");
  const std::uint64_t h = built_->data_header_pos[0];
  EXPECT_TRUE(std::equal(after.begin() + h, after.begin() + h + 24 + 100, before.begin() + h));
}

TEST_F(InPlace, ALineThatCannotBeResolvedLeavesEveryItemUntouched) {
  Make({{1, 25, PatternBytes(100, 1)}, {2, 25, PatternBytes(100, 2)}, {3, 25, PatternBytes(100, 3)}});
  const Bytes before = ReadFileBytes(dir_ / "c.omf");
  const std::string missing = dir_ / "missing.dat";
  try {
    Replay({Item("a.dat", PatternBytes(10, 9)), missing, Item("c.dat", PatternBytes(10, 9))});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing + ": No such file or directory");
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);  // the first item too: all lines are resolved first
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));

  // Too few lines: the index of the first type 25 entry without one, and
  // how many lines there are against how many entries.
  try {
    Replay({"NULL"}, 4, {}, dir_ / "m.log");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "List index out of bounds (5): manifest " + (dir_ / "m.log") +
                                         " has 1 line after the #Source: line of " + (dir_ / "c.omf") +
                                         ", whose directory has 3 entries");
  }
}

TEST_F(InPlace, BrokenChainIsRefusedBeforeAnyByteOfTheItem) {
  Make({{1, 25, PatternBytes(3000, 1)}});
  // Break the link the write would follow after the first block.
  const std::uint64_t run = built_->data_header_pos[0] + 24;
  Bytes bytes = built_->image.bytes();
  bytes[run - run % 512 + 4] = bytes[run - run % 512 + 5] = bytes[run - run % 512 + 6] = bytes[run - run % 512 + 7] = 0;
  WriteFileBytes(dir_ / "c.omf", bytes);
  EXPECT_THROW(Replay({Item("a.dat", PatternBytes(2000, 5))}), CorruptContainer);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), bytes);
  // A write that would stay in the first block is refused too: the whole
  // container is checked before anything is written.
  EXPECT_THROW(Replay({Item("b.dat", PatternBytes(20, 5))}), CorruptContainer);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), bytes);
}

// Item files that hold what their items hold already cost no journal and
// no write: every write here fails, and the replay still succeeds. A
// backup asked for is still made.
TEST_F(InPlace, UnchangedItemFilesLeaveTheContainerByteIdentical) {
  Make({{1, 25, PatternBytes(3000, 1)}, {2, 2, PatternBytes(10, 2)}, {3, 90, PatternBytes(1, 3)}, {4, 7, {}}});
  const Bytes before = ReadFileBytes(dir_ / "c.omf");
  std::filesystem::create_directories(dir_ / "x");
  LineList manifest;
  ExtractToManifest(dir_ / "c.omf", dir_ / "x", manifest);
  {
    struct FailEveryWrite : FaultInjector {
      int At(FaultSite site, const std::string& path) override {
        return site == FaultSite::kWrite && !path.ends_with(".bak") ? ENOSPC : 0;
      }
    } fail;
    InjectedFaults installed(fail);
    ReplayOptions options;
    options.backup = true;
    auto file = ContainerFile::Open(dir_ / "c.omf", OpenMode::kReadWrite);
    const auto r = ReplaceItemsInPlace(file, PlanOfLines(manifest), rec_, options);
    EXPECT_EQ(r.replaced, 0u);  // compared, not written
    EXPECT_EQ(r.unchanged, 2u);
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf.bak"), before);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  ASSERT_EQ(rec_.items.size(), 4u);
  EXPECT_EQ(rec_.items[0].action, ItemAction::kReplaced);
  EXPECT_TRUE(rec_.items[0].unchanged);
}

// The item files are compared with their runs two at a time, ahead of
// the plan: what each compare finds, and the first fault in directory
// order, come out as if they were compared one after another. Runs of
// several compare steps, scattered, one starting on a block's first byte
// (its first link read on its own).
TEST_F(InPlace, ComparesMadeAheadKeepTheOrderOfTheEntries) {
  for (const std::uint32_t block : {64u, 512u}) {
    SCOPED_TRACE(block);
    BuildOptions opt;
    opt.block_size = block;
    std::vector<TestItem> items;
    std::vector<Bytes> data;
    for (std::uint32_t i = 0; i < 6; ++i) {
      data.push_back(PatternBytes(300000 + i * 1000, static_cast<int>(i) + 1));
      items.push_back({i + 1, i % 2 == 0 ? 25u : 90u, data.back(), i == 2 ? std::optional(block - 44) : std::nullopt});
    }
    Make(items, opt);
    EXPECT_EQ((built_->data_header_pos[2] + 24) % block, 0u);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < data.size(); ++i) {
      Bytes file = data[i];
      if (i == 3) file[file.size() / 2] ^= 1;
      lines.push_back(Item("i" + std::to_string(i) + ".dat", file));
    }
    const auto r = Replay(lines);
    EXPECT_EQ(r.replaced, 1u);
    EXPECT_EQ(r.unchanged, 5u);
    data[3][data[3].size() / 2] ^= 1;
    EXPECT_TRUE(Extracted() == data);

    // An edit of the second item and a broken link in the fifth one's run:
    // the broken run refuses the replay before anything is written.
    Bytes image = ReadFileBytes(dir_ / "c.omf");
    const std::uint64_t run = built_->data_header_pos[4] + 24;
    for (std::uint64_t k = 4; k < 8; ++k) image[run - run % block + k] = 0;
    WriteFileBytes(dir_ / "c.omf", image);
    Bytes edited = data[1];
    edited[0] ^= 1;
    Item("i1.dat", edited);
    EXPECT_THROW(Replay(lines), CorruptContainer);
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), image);
  }
}

// An item file that differs from its item anywhere, or whose item's size
// words are not those a replacement writes, is written; the items whose
// files hold their bytes already stay as they are.
TEST_F(InPlace, AnEditAnywhereInAnItemIsWritten) {
  const Bytes a = PatternBytes(3000, 1), b = PatternBytes(500, 2), c = PatternBytes(700, 3);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;  // of the first item's file
    bool body_size_off = false;        // the first item's stored BodySize is not DataSize + 12
  };
  const Case cases[] = {
      {"first byte", [](Bytes& d) { d[0] ^= 1; }},
      {"last byte", [](Bytes& d) { d.back() ^= 0x80; }},
      {"a byte in a later block", [](Bytes& d) { d[1777] ^= 4; }},
      {"shorter, the same bytes as far as it goes", [](Bytes& d) { d.resize(2999); }},
      {"the same bytes, other size words", [](Bytes&) {}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BuildOptions opt;
    opt.block_size = 64;
    Make({{1, 25, a}, {2, 25, b}, {3, 90, c}}, opt);
    if (k.body_size_off) {
      Bytes image = ReadFileBytes(dir_ / "c.omf");
      EncodeWord(image.data() + built_->data_header_pos[0] + 4, 3000 + 13);
      WriteFileBytes(dir_ / "c.omf", image);
    }
    Bytes edited = a;
    k.edit(edited);
    Replay({Item("a.dat", edited), Item("b.dat", b), Item("c.dat", c)});
    const auto items = Extracted();
    EXPECT_EQ(items[0], edited);
    EXPECT_EQ(items[1], b);
    EXPECT_EQ(items[2], c);
    EXPECT_EQ(FileWord(built_->data_header_pos[0] + 4), edited.size() + 12);
    EXPECT_EQ(FileWord(built_->data_header_pos[0] + 20), edited.size());
  }
}

// Entries that share one item record: their lines change one item, in the
// order they stand. Each is checked against the item as the lines before
// it leave it, in the dry run too, and the item ends as the last line that
// fits leaves it.
TEST_F(InPlace, LinesOfOneItemApplyInTheirOrder) {
  const Bytes original = PatternBytes(100, 1);
  struct Case {
    const char* name;
    Bytes first, second;
    Bytes result;
    std::uint32_t replaced, refused;
  };
  const Case cases[] = {
      {"the later file is longer than the earlier one: refused", PatternBytes(50, 2), PatternBytes(80, 3),
       PatternBytes(50, 2), 1, 1},
      {"the later file is shorter: it is the item's data", PatternBytes(80, 2), PatternBytes(50, 3),
       PatternBytes(50, 3), 2, 0},
      {"the later file is the original data: written back", PatternBytes(100, 2), original, original, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool dry_run : {true, false}) {
      Make({{1, 25, original}, {2, 19, {}}, {1, 25, {}, {}, 0}});
      rec_ = Recorder{};
      ReplayOptions options;
      options.dry_run = dry_run;
      const auto r = Replay({Item("a.dat", k.first), "NULL", Item("b.dat", k.second)}, 0, options);
      EXPECT_EQ(r.replaced, k.replaced);
      EXPECT_EQ(r.refused, k.refused);
      if (k.refused > 0) {
        EXPECT_EQ(rec_.warnings, std::vector<std::string>{"Item file " + (dir_ / "b.dat") +
                                                          " is 80 bytes, longer "
                                                          "than the 50 bytes of entry 2 (id 0001); the item is left "
                                                          "unchanged"});
      }
      if (!dry_run) {
        EXPECT_EQ(Extracted()[0], k.result);
      }
    }
  }
}

// Items of type 2 go back only through a rebuild: an in-place replay says
// so for each one whose item file was edited, and passes the unedited ones
// over silently. The item stays as it is either way.
TEST_F(InPlace, AnEditedItemOfTypeTwoIsSaid) {
  const Bytes data = PatternBytes(600, 2);
  Bytes same_size = data;
  same_size[599] ^= 1;
  struct Case {
    const char* name;
    std::optional<Bytes> file;  // none: the line names a file that does not exist
    bool told;
  };
  const Case cases[] = {
      {"unedited", data, false},
      {"a byte changed", same_size, true},
      {"shorter", PatternBytes(300, 2), true},
      {"longer", PatternBytes(601, 2), true},
      {"missing", std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool dry_run : {true, false}) {
      Make({{1, 25, PatternBytes(100, 1)}, {2, 2, data}});
      const Bytes before = ReadFileBytes(dir_ / "c.omf");
      std::filesystem::remove(dir_ / "0002.dat");
      if (k.file) Item("0002.dat", *k.file);
      rec_ = Recorder{};
      ReplayOptions options;
      options.dry_run = dry_run;
      const auto r = Replay({"NULL", dir_ / "0002.dat"}, 0, options);
      std::vector<std::string> told;
      if (k.told && k.file) {
        told = {"0002.dat was edited, but items of type 2 go back only through a rebuild: change #Format to EOMF"};
      } else if (k.told) {
        told = {"Item file " + (dir_ / "0002.dat") + " does not exist; entry 1 (id 0002) keeps its data"};
      }
      EXPECT_EQ(rec_.warnings, told);
      EXPECT_EQ(r.warnings, told.size());
      EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);
    }
  }
  // "NULL", and a type 2 entry past the last line, read no file.
  Make({{1, 25, PatternBytes(100, 1)}, {2, 2, data}});
  rec_ = Recorder{};
  EXPECT_EQ(Replay({"NULL", "NULL"}).warnings, 0u);
  EXPECT_EQ(Replay({"NULL"}).warnings, 0u);
  EXPECT_TRUE(rec_.warnings.empty());
}

TEST_F(InPlace, DryRunWritesNothingAndBackupKeepsTheOriginal) {
  Make({{1, 25, PatternBytes(300, 1)}, {2, 25, PatternBytes(30, 2)}});
  const Bytes before = ReadFileBytes(dir_ / "c.omf");
  ReplayOptions dry;
  dry.dry_run = true;
  auto r = Replay({Item("a.dat", PatternBytes(200, 4)), Item("b.dat", PatternBytes(31, 4))}, 0, dry);
  EXPECT_EQ(r.replaced, 1u);
  EXPECT_EQ(r.refused, 1u);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);
  EXPECT_FALSE(FileExists(dir_ / "c.omf.bak"));
  ASSERT_EQ(rec_.items.size(), 2u);
  EXPECT_EQ(rec_.items[0].action, ItemAction::kReplaced);
  EXPECT_EQ(rec_.items[1].action, ItemAction::kRefused);

  ReplayOptions backup;
  backup.backup = true;
  Replay({Item("a.dat", PatternBytes(200, 4)), "NULL"}, 0, backup);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf.bak"), before);
  EXPECT_NE(ReadFileBytes(dir_ / "c.omf"), before);
}

// The whole file after a replay, byte for byte: the container laid out with
// the items' new data (old bytes past a shorter one) and their new size
// words. Runs long enough for several large writes, through consecutive
// blocks (gathered into spans, the links between them written back as they
// stand) and through scattered ones, at BlockSize 44 (a link every 36 data
// bytes), 512 and 4096.
TEST_F(InPlace, TheFileIsTheContainerLaidOutWithTheNewData) {
  const Bytes big = PatternBytes((3 << 20) / 2 + 7, 1), mid = PatternBytes(700000, 3);
  const std::vector<TestItem> before = {{1, 25, big},
                                        {2, 2, PatternBytes(3000, 2)},
                                        {3, 90, mid},
                                        {4, 25, PatternBytes(10, 4)},
                                        {5, 25, PatternBytes(2 << 20, 5)}};
  const Bytes new_big = PatternBytes(big.size(), 11);  // same length
  const Bytes new_mid = PatternBytes(500001, 13);      // shorter
  Bytes mid_after = new_mid;
  mid_after.insert(mid_after.end(), mid.begin() + new_mid.size(), mid.end());
  std::vector<TestItem> after = before;
  after[0].data = new_big;
  after[2].data = mid_after;
  const std::vector<std::string> lines = {Item("a.dat", new_big), Item("b.dat", PatternBytes(3000, 9)),
                                          Item("c.dat", new_mid), Item("d.dat", {}), "NULL"};
  for (std::uint32_t b : {44u, 512u, 4096u}) {
    for (bool scatter : {false, true}) {
      SCOPED_TRACE("B=" + std::to_string(b) + " scatter=" + std::to_string(scatter));
      BuildOptions opt;
      opt.block_size = b;
      opt.scatter = scatter;
      BuildContainer(before, opt).image.WriteTo(dir_ / "c.omf");
      auto expected = BuildContainer(after, opt);
      for (auto [k, length] : {std::pair{2, new_mid.size()}, std::pair{3, std::size_t{0}}}) {
        const std::uint64_t head = expected.data_header_pos[k];
        expected.image.Put32(head + 4, static_cast<std::uint32_t>(length + 12));
        expected.image.Put32(head + kSizedDataSizePos, static_cast<std::uint32_t>(length));
      }
      const auto r = Replay(lines);
      EXPECT_EQ(r.replaced, 3u);
      EXPECT_TRUE(ReadFileBytes(dir_ / "c.omf") == expected.image.bytes());
    }
  }
}

TEST_F(InPlace, EmptyDirectoryReadsNoLine) {
  Make({});
  Replay({}, 7);
  EXPECT_EQ(consumed_, 0);
}

// A plan, classified without writing: each entry's status as `omf status`
// tells it, missing files included; the same plan replayed refuses a file
// whose size changed since it was planned.
TEST_F(InPlace, PlansAreClassifiedEntryByEntry) {
  Make({{1, 25, PatternBytes(300, 1)},
        {2, 25, PatternBytes(300, 2)},
        {3, 25, PatternBytes(300, 3)},
        {4, 90, PatternBytes(50, 4)},
        {5, 2, PatternBytes(40, 5)},
        {6, 2, PatternBytes(40, 6)},
        {7, 19, {}},
        {8, 25, PatternBytes(300, 8)},
        {9, 25, {}, std::nullopt, 7}});  // shares the record of id 8
  const Bytes before = ReadFileBytes(dir_ / "c.omf");
  Plan plan = {
      EntryPlan::File(Item("same.dat", PatternBytes(300, 1))),
      EntryPlan::File(Item("shorter.dat", PatternBytes(100, 9))),
      EntryPlan::File(Item("longer.dat", PatternBytes(301, 9))),
      EntryPlan::File(dir_ / "missing.dat", "missing.dat"),
      EntryPlan::File(Item("plain-same.dat", PatternBytes(40, 5))),
      EntryPlan::File(Item("plain-edited.dat", PatternBytes(40, 9))),
      EntryPlan::Keep(),
      EntryPlan::File(Item("first.dat", PatternBytes(200, 9))),
      // Checked against the item as the entry before leaves it: 200 bytes.
      EntryPlan::File(Item("second.dat", PatternBytes(250, 9))),
  };
  ReplayOptions classify;
  classify.dry_run = classify.classify = true;
  auto file = ContainerFile::Open(dir_ / "c.omf", OpenMode::kReadWrite);
  const auto r = ReplaceItemsInPlace(file, FixedPlan(plan), rec_, classify);
  std::vector<EntryStatus> got;
  for (const auto& item : rec_.items) got.push_back(item.status);
  EXPECT_EQ(got, (std::vector<EntryStatus>{EntryStatus::kUnchanged, EntryStatus::kInPlace, EntryStatus::kTooLong,
                                           EntryStatus::kFileMissing, EntryStatus::kUnchanged,
                                           EntryStatus::kPlainNeedsRebuild, EntryStatus::kNoData, EntryStatus::kInPlace,
                                           EntryStatus::kTooLong}));
  EXPECT_EQ(rec_.items[3].file, "missing.dat");
  EXPECT_EQ(r.missing, 1u);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);

  // Not classifying, the missing file fails the replay before any write.
  rec_ = {};
  EXPECT_THROW(ReplaceItemsInPlace(file, FixedPlan(plan), rec_), Error);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);

  // A file planned with a size it no longer has.
  Plan sized(plan.size());
  sized[1] = EntryPlan::File(dir_ / "shorter.dat");
  sized[1].size = 99;
  try {
    ReplaceItemsInPlace(file, FixedPlan(sized), rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Item file " + (dir_ / "shorter.dat") + " changed while its container was replayed");
  }
  // A plan that does not fit the directory.
  EXPECT_THROW(ReplaceItemsInPlace(file, FixedPlan(Plan(3)), rec_), Error);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), before);
}

// A replay killed at a step, as a separate process: args are the fault
// site's number, the end of the path it counts, the step, the container
// and the item lines. Exit status 9 at the step, 0 if it never came.
int ReplayKilledAt(const std::vector<std::string>& args) {
  StepFault fault(static_cast<FaultSite>(std::stoi(args[0])), args[1], std::stoi(args[2]));
  fault.exit_process = true;
  SetFaultInjector(&fault);
  const std::vector<std::string> lines(args.begin() + 4, args.end());
  try {
    auto file = ContainerFile::Open(args[3], OpenMode::kReadWrite);
    ReplayObserver observer;
    ReplaceItemsInPlace(file, PlanOf(lines), observer);
  } catch (...) {
  }
  return 0;
}
const bool kReplayKilledAt = testing::RegisterChild("replay-killed-at", &ReplayKilledAt);

#ifndef _WIN32
// A replay under a limit on file sizes (ulimit -f) of args[1] bytes, as a
// separate process: args[0] is the container, then the item lines. Exit
// status 0 when it is refused with "File too large" and the container is
// said to be unchanged, 3 when it went through, 4 on another error.
int ReplayUnderALimit(const std::vector<std::string>& args) {
  const rlimit limit{std::stoul(args[1]), std::stoul(args[1])};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
  IgnoreFileSizeLimit();
  const std::vector<std::string> lines(args.begin() + 2, args.end());
  try {
    auto file = ContainerFile::Open(args[0], OpenMode::kReadWrite);
    ReplayObserver observer;
    ReplaceItemsInPlace(file, PlanOf(lines), observer);
  } catch (const Error& e) {
    const std::string message = e.what();
    if (message.find("File too large") != std::string::npos && message.ends_with(args[0] + " is unchanged")) return 0;
    std::fprintf(stderr, "%s\n", e.what());
    return 4;
  }
  return 3;
}
const bool kReplayUnderALimit = testing::RegisterChild("replay-under-a-limit", &ReplayUnderALimit);
#endif

// Two items to replace, one spanning many scattered blocks, so a replay
// makes many writes.
class InPlaceFaults : public InPlace {
 protected:
  void SetUp() override {
    BuildOptions opt;
    opt.block_size = 64;
    Make({{1, 25, PatternBytes(5000, 1)}, {2, 2, PatternBytes(40, 2)}, {3, 90, PatternBytes(3000, 3)}}, opt);
    original_ = ReadFileBytes(dir_ / "c.omf");
    lines_ = {Item("a.dat", PatternBytes(4999, 7)), "NULL", Item("c.dat", PatternBytes(3000, 8))};
  }
  // Runs the replay in a child process killed at the step; its exit status.
  int KillReplayAt(FaultSite site, const std::string& path_end, int at, const std::string& container = "c.omf") {
    std::vector<std::string> args = {std::to_string(static_cast<int>(site)), path_end, std::to_string(at),
                                     dir_ / container};
    args.insert(args.end(), lines_.begin(), lines_.end());
    return testing::RunChild("replay-killed-at", args);
  }
  // c.omf as a replay killed half-way through its writes leaves it, with
  // its journal.
  void LeaveJournal() {
    WriteFileBytes(dir_ / "c.omf", original_);
    std::filesystem::remove_all(dir_ / "c.omf-journal");
    ASSERT_EQ(KillReplayAt(FaultSite::kWrite, "/c.omf", 20), 9);
    ASSERT_TRUE(FileExists(dir_ / "c.omf-journal"));
    ASSERT_NE(ReadFileBytes(dir_ / "c.omf"), original_);
  }
  // The error that opening `path` in `mode` raises ("" when it opens).
  static std::string OpenError(const std::string& path, OpenMode mode = OpenMode::kReadShared,
                               const InterruptFlag* interrupt = nullptr) {
    try {
      ContainerFile::Open(path, mode, {nullptr, interrupt});
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  // The refusal of a journal that cannot be rolled back, up to its reason.
  static std::string Refused(const std::string& container, const std::string& journal) {
    return "Cannot open file " + container + ": an unfinished replay left the journal " + journal +
           ", which cannot be rolled back: ";
  }
  Bytes original_;
  std::vector<std::string> lines_;
};

std::uint64_t Word64(const Bytes& b, std::size_t pos) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[pos + i]} << (8 * i);
  return v;
}
void SetWord64(Bytes& b, std::size_t pos, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[pos + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Recomputes the header's checksum, as a forged journal would.
void Reseal(Bytes& journal) {
  SetWord64(journal, JournalLayout::kHeaderSumPos, Checksum64::Of(journal.data(), JournalLayout::kHeaderSumPos));
}

TEST_F(InPlaceFaults, AFailingWriteRollsTheContainerBackAtOnce) {
  int writes = 0;
  {
    StepFault count(FaultSite::kWrite, "/c.omf", 0);
    InjectedFaults installed(count);
    Replay(lines_);
    writes = count.seen;
  }
  ASSERT_GT(writes, 20);  // the fixture makes the replay write in many pieces
  // The first, a middle and the last container write fail.
  for (int at : {1, writes / 2, writes}) {
    SCOPED_TRACE("write " + std::to_string(at));
    WriteFileBytes(dir_ / "c.omf", original_);
    // No earlier replay's undo record for the journal to take over (which
    // the message would tell: undo_test).
    std::filesystem::remove(dir_ / "c.omf-undo");
    StepFault fault(FaultSite::kWrite, "/c.omf", at);
    InjectedFaults installed(fault);
    try {
      Replay(lines_);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Stream write error: " + (dir_ / "c.omf") +
                                           ": No space left on device; rolled back: " + (dir_ / "c.omf") +
                                           " is as it was");
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  }
}

// A kill stops a write only between pages, so each page of a run must go
// out in one write, or a kill between two writes leaves it part old and
// part new, which no rollback takes back. Long runs through consecutive
// blocks are written in several writes (the item file is read in steps,
// a write takes so many pieces): killed before any of them, the container
// is rolled back whole. The journal cuts a long run into ranges at a link,
// which at BlockSize 512 lies inside a page: that page's two pieces, one
// in each range, are each rolled back. An item that changes its length
// changes its size words, which lie in the page of the run's first bytes
// and are written by writes of their own.
TEST_F(InPlace, AReplayKilledBeforeAnyOfItsWritesIsRolledBack) {
  const struct {
    std::uint32_t block_size;
    std::size_t item_size;
    std::size_t new_size;
  } cases[] = {
      {4096, (5u << 20) + 123, (5u << 20) + 123},  // past the step in which the item file is read
      {512, (1u << 20) + 77, (1u << 20) + 77},     // many writes of gathered pieces
      {512, (5u << 20) + 77, (5u << 20) + 77},     // ranges of the journal cut inside a page
      {4096, 3000, 1000},                          // shrinks; data, size words and record in one page
      {1024, 3000, 2999},                          // shrinks across links, at a 1 KiB BlockSize
      {1024, 700, 700},                            // keeps its length; shares a page with its size words
      {4096, 9000, 4100},                          // shrinks to a run that leaves a block unused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("BlockSize " + std::to_string(c.block_size) + ", " + std::to_string(c.item_size) + " to " +
                 std::to_string(c.new_size) + " bytes");
    BuildOptions opt;
    opt.block_size = c.block_size;  // not scattered: runs through consecutive blocks
    BuildContainer({{1, 25, PatternBytes(c.item_size, 1)}, {2, 25, PatternBytes(900, 2)}}, opt)
        .image.WriteTo(dir_ / "c.omf");
    const Bytes original = ReadFileBytes(dir_ / "c.omf");
    const std::vector<std::string> lines = {Item("a.dat", PatternBytes(c.new_size, 9)),
                                            Item("b.dat", PatternBytes(c.new_size < c.item_size ? 899 : 900, 3))};
    int writes = 0;
    {
      StepFault count(FaultSite::kWrite, "/c.omf", 0);
      InjectedFaults installed(count);
      Replay(lines);
      writes = count.seen;
    }
    ASSERT_GT(writes, 2);
    for (int at = 1; at <= writes; ++at) {
      SCOPED_TRACE("killed before write " + std::to_string(at));
      WriteFileBytes(dir_ / "c.omf", original);
      std::vector<std::string> args = {std::to_string(static_cast<int>(FaultSite::kWrite)), "/c.omf",
                                       std::to_string(at), dir_ / "c.omf"};
      args.insert(args.end(), lines.begin(), lines.end());
      ASSERT_EQ(testing::RunChild("replay-killed-at", args), 9);
      ContainerFile::Open(dir_ / "c.omf", OpenMode::kReadShared);  // rolls back
      ASSERT_EQ(ReadFileBytes(dir_ / "c.omf"), original);
      ASSERT_FALSE(FileExists(dir_ / "c.omf-journal"));
    }
  }
}

#ifndef _WIN32
// Under a limit on file sizes that the last item's blocks lie past (its
// journal of some 3.5 KB fits under it), or that the journal of both
// items does not fit under: the replay is refused before its first write
// into the container and says so.
TEST_F(InPlaceFaults, AReplayPastTheFileSizeLimitLeavesTheContainerUnchanged) {
  const struct {
    std::uint64_t limit;
    std::vector<std::string> lines;
  } cases[] = {
      {5000, {"NULL", "NULL", lines_[2]}},
      {600, lines_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    WriteFileBytes(dir_ / "c.omf", original_);
    std::vector<std::string> args = {dir_ / "c.omf", std::to_string(c.limit)};
    args.insert(args.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(testing::RunChild("replay-under-a-limit", args), 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  }
}
#endif

TEST_F(InPlaceFaults, AJournalThatCannotBeWrittenLeavesTheContainerUntouched) {
  for (FaultSite site : {FaultSite::kWrite, FaultSite::kSync, FaultSite::kRename}) {
    StepFault fault(site, "c.omf-journal", 1);
    InjectedFaults installed(fault);
    EXPECT_THROW(Replay(lines_), Error);
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  }
}

// A kill at each phase: the child process ends at the step, as a killed
// program would, and the next open of the container rolls it back.
TEST_F(InPlaceFaults, AKilledReplayIsRolledBackWhenTheContainerIsNextOpened) {
  struct Phase {
    const char* name;
    FaultSite site;
    const char* path_part;
    int at;
  };
  const Phase phases[] = {
      {"journal written, before its sync", FaultSite::kSync, "c.omf-journal", 1},
      {"journal in place, no container write yet", FaultSite::kWrite, "/c.omf", 1},
      {"after the first container write", FaultSite::kWrite, "/c.omf", 2},
      {"half-way through the writes", FaultSite::kWrite, "/c.omf", 20},
      {"writes done, container not synced", FaultSite::kSync, "/c.omf", 1},
      {"container synced, journal not yet the undo record", FaultSite::kRename, "c.omf-undo", 1},
  };
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.name);
    WriteFileBytes(dir_ / "c.omf", original_);
    std::filesystem::remove(dir_ / "c.omf-journal");
    ASSERT_EQ(KillReplayAt(p.site, p.path_part, p.at), 9) << "the fault point was not reached";
    const bool journaled = FileExists(dir_ / "c.omf-journal");
    std::vector<std::string> notices;
    RecoverContainer(dir_ / "c.omf", [&](const std::string& t) { notices.push_back(t); });
    if (journaled) {
      EXPECT_EQ(notices, std::vector<std::string>{"Rolled back an unfinished replay of " + (dir_ / "c.omf")});
      EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    } else {
      // Killed before the journal had its name: nothing was written yet.
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    }
    EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
  }
}

// Dry runs and status write nothing: with an unfinished replay's journal
// beside the container they check it, leave both files as they are, and
// read the container as the rollback will leave it, so that what they
// report is what the real run, which rolls back first, will find.
TEST_F(InPlaceFaults, AnOpenThatWritesNothingReadsTheContainerAsItsRollbackWillLeaveIt) {
  LeaveJournal();
  const std::string c = dir_ / "c.omf";
  const std::string j = dir_ / "c.omf-journal";
  const Bytes half = ReadFileBytes(c);
  const Bytes journal = ReadFileBytes(j);
  for (OpenMode mode : {OpenMode::kReadShared, OpenMode::kReadWrite}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    std::vector<std::string> notices;
    auto file = ContainerFile::Open(c, mode, {[&](const std::string& t) { notices.push_back(t); }, nullptr, true});
    EXPECT_EQ(notices, std::vector<std::string>{"An unfinished replay of " + c + " would be rolled back first"});
    // Reads of every length and place, across the edges of the ranges.
    for (std::size_t len : {std::size_t{1}, std::size_t{61}, std::size_t{4096}, original_.size()}) {
      for (std::size_t pos = 0; pos < original_.size(); pos += std::max<std::size_t>(len, 97)) {
        Bytes seen(std::min(len, original_.size() - pos));
        ASSERT_EQ(file.Stream().ReadAt(pos, seen.data(), seen.size()), seen.size());
        ASSERT_TRUE(std::equal(seen.begin(), seen.end(), original_.begin() + static_cast<std::ptrdiff_t>(pos)))
            << "at " << pos << ", " << seen.size() << " bytes";
      }
    }
    // A dry run of the original items finds them unchanged, and one of the
    // killed replay's items finds them to be replaced.
    ReplayOptions dry;
    dry.dry_run = true;
    ReplayObserver quiet;
    const auto same = ReplaceItemsInPlace(
        file, PlanOf({Item("o1.dat", PatternBytes(5000, 1)), "NULL", Item("o3.dat", PatternBytes(3000, 3))}), quiet,
        dry);
    EXPECT_EQ(same.replaced, 0u);
    EXPECT_EQ(same.unchanged, 2u);
    const auto edited = ReplaceItemsInPlace(file, PlanOf(lines_), quiet, dry);
    EXPECT_EQ(edited.replaced, 2u);
  }
  EXPECT_EQ(ReadFileBytes(c), half);
  EXPECT_EQ(ReadFileBytes(j), journal);
  // The real opening rolls back to what the dry run saw.
  ContainerFile::Open(c, OpenMode::kReadShared);
  EXPECT_EQ(ReadFileBytes(c), original_);
}

TEST_F(InPlaceFaults, AJournalThatCannotBeRolledBackRefusesTheContainer) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const Case cases[] = {
      {"not a journal", [&] { testing::WriteFileText(dir_ / "c.omf-journal", "hello"); },
       "it is not a journal of this program"},
      {"a folder", [&] { std::filesystem::create_directory(dir_ / "c.omf-journal"); }, "not a regular file"},
      {"cut short",
       [&] {
         // A real journal of this container, then cut.
         KillReplayAt(FaultSite::kWrite, "/c.omf", 1);
         std::filesystem::resize_file(dir_ / "c.omf-journal", 100);
       },
       "it ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_ / "c.omf", original_);
    std::filesystem::remove_all(dir_ / "c.omf-journal");
    c.make();
    try {
      RecoverContainer(dir_ / "c.omf", nullptr);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind("Cannot open file " + (dir_ / "c.omf") + ": an unfinished replay left the journal " +
                              (dir_ / "c.omf-journal"),
                          0),
                0u)
          << msg;
      EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    EXPECT_TRUE(PathExists(dir_ / "c.omf-journal"));  // kept for the user to look at
  }
}

// A container is its file, not its name: a journal is found beside the
// real file whatever path reaches it, and every opening rolls it back
// first, whatever it opens for.
TEST_F(InPlaceFaults, AJournalIsFoundFromTheRealFileWhateverPathReachesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: Wine cannot make them, and Windows needs a privilege to make one";
#endif
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::create_symlink("c.omf", dir_ / "l.omf");
  std::filesystem::create_symlink("../l.omf", dir_ / "sub/l2.omf");  // a link to a link, from another folder
  for (const char* link : {"l.omf", "sub/l2.omf"}) {
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadShared, OpenMode::kReadWrite}) {
      SCOPED_TRACE(std::string(link) + ", mode " + std::to_string(static_cast<int>(mode)));
      LeaveJournal();
      std::vector<std::string> notices;
      ContainerFile::Open(dir_ / link, mode, {[&](const std::string& t) { notices.push_back(t); }});
      EXPECT_EQ(notices, std::vector<std::string>{"Rolled back an unfinished replay of " + (dir_ / link)});
      EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
      EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
    }
  }
  // A replay through a link keeps its journal beside the real file.
  WriteFileBytes(dir_ / "c.omf", original_);
  ASSERT_EQ(KillReplayAt(FaultSite::kWrite, "/l2.omf", 20, "sub/l2.omf"), 9);
  EXPECT_TRUE(FileExists(dir_ / "c.omf-journal"));
  EXPECT_FALSE(PathExists(dir_ / "sub/l2.omf-journal"));
  EXPECT_FALSE(PathExists(dir_ / "l.omf-journal"));
  EXPECT_EQ(OpenError(dir_ / "c.omf"), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
}

// A rollback writes only into the file its journal was written for, and
// only where that holds the bytes the journal saved or those the replay
// was writing; anything else leaves journal and file as they are.
TEST_F(InPlaceFaults, AJournalRollsBackOnlyItsOwnFileOverItsOwnBytes) {
  // Another container of the same size: the same layout, other data.
  BuildOptions opt;
  opt.block_size = 64;
  opt.scatter = true;
  const Bytes other =
      BuildContainer({{1, 25, PatternBytes(5000, 21)}, {2, 2, PatternBytes(40, 22)}, {3, 90, PatternBytes(3000, 23)}},
                     opt)
          .image.bytes();
  ASSERT_EQ(other.size(), original_.size());
  const std::uint64_t data0 = built_->data_header_pos[0] + kSizedDataHeadSize;
  struct Case {
    const char* name;
    std::function<void()> change;  // after the kill
    const char* opened;            // the container opened then
    const char* why;
  };
  const Case cases[] = {
      {"another container copied over it", [&] { WriteFileBytes(dir_ / "c.omf", other); }, "c.omf",
       "hold neither the bytes the journal saved nor those the replay was writing"},
      {"another file put at its name",
       [&] {
         WriteFileBytes(dir_ / "o.omf", ReadFileBytes(dir_ / "c.omf"));
         std::filesystem::rename(dir_ / "o.omf", dir_ / "c.omf");
       },
       "c.omf", "it was written for another file"},
      {"the journal moved beside another container",
       [&] {
         WriteFileBytes(dir_ / "d.omf", other);
         std::filesystem::rename(dir_ / "c.omf-journal", dir_ / "d.omf-journal");
       },
       "d.omf", "it was written for another file"},
      {"a byte of a range changed",
       [&] {
         Bytes b = ReadFileBytes(dir_ / "c.omf");
         b[data0 + 3] ^= 0x55;
         WriteFileBytes(dir_ / "c.omf", b);
       },
       "c.omf", "hold neither"},
      {"the container grew",
       [&] {
         Bytes b = ReadFileBytes(dir_ / "c.omf");
         b.push_back(0);
         WriteFileBytes(dir_ / "c.omf", b);
       },
       "c.omf", "the container's size has changed since it was written"},
      {"its first block changed",
       [&] {
         Bytes b = ReadFileBytes(dir_ / "c.omf");
         b[40] ^= 1;  // past the header's words
         WriteFileBytes(dir_ / "c.omf", b);
       },
       "c.omf", "the container's first block has changed since it was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "d.omf-journal");
    LeaveJournal();
    c.change();
    const std::string opened = dir_ / c.opened;
    const std::string journal = opened + "-journal";
    const Bytes file = ReadFileBytes(opened);
    const Bytes journal_bytes = ReadFileBytes(journal);
    const std::string error = OpenError(opened);
    EXPECT_EQ(error.rfind(Refused(opened, journal), 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with("; move the journal away to keep the file as it is")) << error;
    EXPECT_EQ(ReadFileBytes(opened), file);
    EXPECT_EQ(ReadFileBytes(journal), journal_bytes);
  }
}

// Every check of a journal against its own bytes, each with a journal
// damaged or forged so that only that check can tell: nothing is written,
// and the claimed numbers cost no work.
TEST_F(InPlaceFaults, ADamagedOrForgedJournalIsRefusedBeforeAnyWork) {
  const std::size_t first_range = JournalLayout::kHeaderSize;  // position, length, old bytes, piece checksums
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    const char* why;
  };
  const Case cases[] = {
      {"a saved byte changed", [&](Bytes& j) { j[first_range + 16 + 1] ^= 1; }, "are damaged"},
      {"a piece's checksum changed", [&](Bytes& j) { j[first_range + 16 + 4] ^= 1; }, "are damaged"},
      {"a header word changed", [](Bytes& j) { j[JournalLayout::kRangesPos] ^= 1; }, "its header is damaged"},
      {"an earlier layout", [](Bytes& j) { j[7] = '1'; },
       "it was written in the layout of another version of this program (1 instead of 2)"},
      {"a state it cannot have",
       [](Bytes& j) {
         SetWord64(j, JournalLayout::kStatePos, 7);
         Reseal(j);
       },
       "its header is damaged"},
      {"more bytes claimed than it holds",
       [](Bytes& j) {
         SetWord64(j, JournalLayout::kBytesPos, Word64(j, JournalLayout::kBytesPos) + 1);
         Reseal(j);
       },
       "it ends early"},
      {"a sparse 16 MiB of empty ranges",
       [](Bytes& j) {
         j.resize(16 << 20);
         SetWord64(j, JournalLayout::kRangesPos, ((16 << 20) - JournalLayout::kHeaderSize) / 16);
         SetWord64(j, JournalLayout::kBytesPos, 0);
         SetWord64(j, JournalLayout::kPiecesPos, 0);
         Reseal(j);
       },
       "its length does not match its ranges"},
      {"a range of no bytes, its totals made to fit",
       [&](Bytes& j) {
         const std::uint64_t len = Word64(j, first_range + 8);
         j.erase(j.begin() + static_cast<std::ptrdiff_t>(first_range + 16),
                 j.begin() + static_cast<std::ptrdiff_t>(first_range + 16 + len + 16));
         SetWord64(j, first_range + 8, 0);
         SetWord64(j, JournalLayout::kBytesPos, Word64(j, JournalLayout::kBytesPos) - len);
         SetWord64(j, JournalLayout::kPiecesPos, Word64(j, JournalLayout::kPiecesPos) - 1);
         Reseal(j);
       },
       "its length does not match its ranges"},
      {"a range past the end of the container", [&](Bytes& j) { SetWord64(j, first_range, original_.size() - 2); },
       "lies outside the container's blocks"},
      {"a range in the first block", [&](Bytes& j) { SetWord64(j, first_range, 8); },
       "lies outside the container's blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeaveJournal();
    Bytes journal = ReadFileBytes(dir_ / "c.omf-journal");
    c.edit(journal);
    WriteFileBytes(dir_ / "c.omf-journal", journal);
    const Bytes file = ReadFileBytes(dir_ / "c.omf");
    const std::string error = OpenError(dir_ / "c.omf");
    EXPECT_EQ(error.rfind(Refused(dir_ / "c.omf", dir_ / "c.omf-journal"), 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), file);
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf-journal"), journal);
  }
}

// A journal written over an earlier undo record may keep that record's
// bytes past its own ranges: they are not read, and it rolls back as any.
TEST_F(InPlaceFaults, BytesPastAJournalsRangesAreLeftUnread) {
  LeaveJournal();
  Bytes journal = ReadFileBytes(dir_ / "c.omf-journal");
  journal.resize(journal.size() + 70000, 0xA5);
  WriteFileBytes(dir_ / "c.omf-journal", journal);
  EXPECT_EQ(OpenError(dir_ / "c.omf", OpenMode::kReadWrite), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
}

// A stop request ends the check and the rollback at once; a rollback that
// had begun is finished by the next opening, whatever mix of bytes the
// stop left in its ranges.
TEST_F(InPlaceFaults, AStopEndsCheckAndRollbackAndTheNextOpeningFinishes) {
  LeaveJournal();
  const Bytes half = ReadFileBytes(dir_ / "c.omf");
  const Bytes journal = ReadFileBytes(dir_ / "c.omf-journal");
  InterruptFlag stop;
  stop.Raise();
  EXPECT_EQ(OpenError(dir_ / "c.omf", OpenMode::kReadShared, &stop), "Interrupted");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), half);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf-journal"), journal);

  // Stopped after the rollback's third write into the container.
  struct StopAtWrite : FaultInjector {
    InterruptFlag flag;
    int writes = 0;
    int At(FaultSite site, const std::string& path) override {
      if (site == FaultSite::kWrite && path.ends_with("c.omf") && ++writes == 3) flag.Raise();
      return 0;
    }
  } stop_at;
  {
    InjectedFaults installed(stop_at);
    EXPECT_EQ(OpenError(dir_ / "c.omf", OpenMode::kReadShared, &stop_at.flag), "Interrupted");
  }
  EXPECT_EQ(stop_at.writes, 3);
  EXPECT_TRUE(FileExists(dir_ / "c.omf-journal"));
  Bytes mixed = ReadFileBytes(dir_ / "c.omf");
  EXPECT_NE(mixed, original_);
  EXPECT_NE(mixed, half);
  // A byte of a range that is neither old nor new, as a write cut short
  // by a power cut may leave: the rollback that had begun still finishes.
  mixed[built_->data_header_pos[0] + kSizedDataHeadSize + 1] ^= 0x33;
  WriteFileBytes(dir_ / "c.omf", mixed);
  EXPECT_EQ(OpenError(dir_ / "c.omf"), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
}

// A kill inside one large range (consecutive blocks, written in several
// pieces) leaves it part new, part old: each page is one or the other, and
// the rollback takes it.
TEST_F(InPlaceFaults, AReplayKilledInsideOneLargeRangeIsRolledBack) {
  BuildOptions opt;
  opt.block_size = 4096;
  Make({{1, 25, PatternBytes(2 << 20, 1)}}, opt);
  original_ = ReadFileBytes(dir_ / "c.omf");
  lines_ = {Item("big.dat", PatternBytes(2 << 20, 2))};
  {
    StepFault count(FaultSite::kWrite, "/c.omf", 0);
    InjectedFaults installed(count);
    Replay(lines_);
    ASSERT_GE(count.seen, 4);  // two size words, then the run in more than one write
  }
  WriteFileBytes(dir_ / "c.omf", original_);
  ASSERT_EQ(KillReplayAt(FaultSite::kWrite, "/c.omf", 4), 9);  // the run's first write done
  EXPECT_EQ(OpenError(dir_ / "c.omf"), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
}

// A journal of several write steps (written past the system's cache where
// it can, its header last through the cache): a kill once the container's
// writes have begun rolls every byte back.
TEST_F(InPlaceFaults, AJournalOfSeveralWriteStepsRollsBackEveryByte) {
  BuildOptions opt;
  opt.block_size = 4096;
  Make({{1, 25, PatternBytes(9 << 20, 1)}}, opt);
  original_ = ReadFileBytes(dir_ / "c.omf");
  lines_ = {Item("big.dat", PatternBytes(9 << 20, 2))};
  ASSERT_EQ(KillReplayAt(FaultSite::kWrite, "/c.omf", 6), 9);  // the size words and three writes of the run done
  ASSERT_GT(std::filesystem::file_size(dir_ / "c.omf-journal"), std::uintmax_t{9} << 20);
  ASSERT_NE(ReadFileBytes(dir_ / "c.omf"), original_);
  EXPECT_EQ(OpenError(dir_ / "c.omf"), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
  EXPECT_FALSE(FileExists(dir_ / "c.omf-journal"));
}

// A container that has a journal but cannot be written (a read-only
// medium) is refused whatever it is opened for, naming the journal.
TEST_F(InPlaceFaults, ContainerWithAJournalOnAReadOnlyMediumIsRefused) {
  struct ReadOnlyMedium : FaultInjector {
    int At(FaultSite site, const std::string& path) override {
      return site == FaultSite::kOpenForWriting && path.ends_with("c.omf") ? EROFS : 0;
    }
  } read_only;
  const std::string c = dir_ / "c.omf";
  const std::string j = dir_ / "c.omf-journal";
  const std::string held =
      "the container holds the replay's unfinished writes and cannot be written (Read-only file system); it is "
      "rolled back once it can be written";
  for (bool garbage : {false, true}) {
    LeaveJournal();
    if (garbage) testing::WriteFileText(j, "not a journal");
    const Bytes half = ReadFileBytes(c);
    const Bytes journal = ReadFileBytes(j);
    const std::string why =
        garbage ? "it is not a journal of this program; move the journal away to keep the file as it is" : held;
    InjectedFaults installed(read_only);
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadShared, OpenMode::kReadWrite}) {
      SCOPED_TRACE(std::string(garbage ? "garbage" : "journal") + ", mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(OpenError(c, mode), Refused(c, j) + why);
    }
    try {
      RecoverContainer(c, nullptr);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), Refused(c, j) + why);
    }
    EXPECT_EQ(ReadFileBytes(c), half);
    EXPECT_EQ(ReadFileBytes(j), journal);
  }
}

// A rollback that fails names the container and the journal, keeps the
// journal, and is made by the next opening.
TEST_F(InPlaceFaults, ARollbackThatFailsNamesContainerAndJournalAndIsMadeNextTime) {
  const std::string c = dir_ / "c.omf";
  const std::string j = dir_ / "c.omf-journal";
  struct Fault {
    FaultSite site;
    const char* path_end;
    std::string says;
  };
  const Fault faults[] = {
      {FaultSite::kWrite, "/c.omf", "Stream write error: " + c + ": No space left on device"},
      {FaultSite::kWrite, "/c.omf-journal", "Stream write error: " + j + ": No space left on device"},
      {FaultSite::kSync, "/c.omf", "Stream write error: " + c + ": No space left on device"},
      {FaultSite::kRemove, "/c.omf-journal", "Cannot remove the journal " + j + ": No space left on device"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.path_end) + ", site " + std::to_string(static_cast<int>(f.site)));
    LeaveJournal();
    {
      StepFault fault(f.site, f.path_end, 1);
      InjectedFaults installed(fault);
      EXPECT_EQ(OpenError(c), "Cannot roll back the unfinished replay of " + c + " from its journal " + j + ": " +
                                  f.says +
                                  "; the journal is kept, and the rollback is made again when the container is "
                                  "next opened");
    }
    EXPECT_TRUE(FileExists(j));
    EXPECT_EQ(OpenError(c), "");
    EXPECT_EQ(ReadFileBytes(c), original_);
    EXPECT_FALSE(FileExists(j));
  }
}

// An item file that changes after it was planned (before or after its
// bytes went to the journal) ends the replay, and the container is as it
// was, without a journal.
TEST_F(InPlaceFaults, AnItemFileThatChangesAfterItWasPlannedEndsTheReplay) {
  struct ChangeAt : FaultInjector {
    FaultSite site;
    std::string path_end;
    std::string item;
    Bytes bytes;
    bool done = false;
    int At(FaultSite s, const std::string& path) override {
      if (!done && s == site && path.ends_with(path_end)) {
        done = true;
        WriteFileBytes(item, bytes);
      }
      return 0;
    }
  };
  struct Case {
    const char* name;
    FaultSite site;
    const char* path_end;
    Bytes bytes;
    std::string then;  // what the message says of the container
  };
  const Case cases[] = {
      {"shortened before its journal", FaultSite::kWrite, "c.omf-journal", PatternBytes(4000, 7),
       "; " + (dir_ / "c.omf") + " is unchanged"},
      {"lengthened after its journal", FaultSite::kRename, "c.omf-journal", PatternBytes(5000, 7),
       "; rolled back: " + (dir_ / "c.omf") + " is as it was"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteFileBytes(dir_ / "c.omf", original_);
    WriteFileBytes(lines_[0], PatternBytes(4999, 7));
    ChangeAt change;
    change.site = k.site;
    change.path_end = k.path_end;
    change.item = lines_[0];
    change.bytes = k.bytes;
    InjectedFaults installed(change);
    try {
      Replay(lines_);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Item file " + lines_[0] + " changed while its container was replayed" + k.then);
    }
    EXPECT_TRUE(change.done);
    EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), original_);
    EXPECT_FALSE(PathExists(dir_ / "c.omf-journal"));
  }
}

TEST_F(InPlace, BackupOncePerRunNeverReplacingAnEarlierOne) {
  Make({{1, 25, PatternBytes(300, 1)}});
  const Bytes original = ReadFileBytes(dir_ / "c.omf");
  WriteFileBytes(dir_ / "c.omf.bak", {1, 2, 3});  // from some earlier day
  ReplaySession session;
  ReplayOptions options;
  options.backup = true;
  options.session = &session;
  // The same container twice in one run: one backup, of the original.
  Replay({Item("a.dat", PatternBytes(200, 4))}, 0, options);
  Replay({Item("b.dat", PatternBytes(100, 5))}, 0, options);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf.bak"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf.bak.1"), original);
  EXPECT_FALSE(FileExists(dir_ / "c.omf.bak.2"));

  // A backup that cannot be written completely leaves no backup and the
  // container as it was.
  const Bytes now = ReadFileBytes(dir_ / "c.omf");
  ReplaySession next_run;
  options.session = &next_run;
  StepFault fault(FaultSite::kWrite, "c.omf.bak.2", 1);
  InjectedFaults installed(fault);
  EXPECT_THROW(Replay({Item("a.dat", PatternBytes(90, 6))}, 0, options), Error);
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), now);
  EXPECT_FALSE(PathExists(dir_ / "c.omf.bak.2"));
}

TEST_F(InPlace, AChainThatComesBackToABlockIsRefusedBeforeAnythingIsWritten) {
  // A three-block run whose third link leads back to its first block: the
  // item has fewer blocks than the file holds, so only the revisit gives it
  // away.
  BuildOptions opt;
  opt.block_size = 64;
  Make({{1, 25, PatternBytes(200, 1)}, {2, 2, PatternBytes(3000, 2)}}, opt);
  Bytes bytes = built_->image.bytes();
  const std::uint64_t run = built_->data_header_pos[0] + kSizedDataHeadSize;
  std::uint64_t block = run / 64;
  std::vector<std::uint64_t> blocks{block};
  for (int i = 0; i < 2; ++i) {
    block = (DecodeWord(bytes.data() + block * 64 + 4) + 64) / 64;
    blocks.push_back(block);
  }
  EncodeWord(bytes.data() + blocks[1] * 64 + 4, static_cast<std::uint32_t>(blocks[0] * 64 + 8 - 64));
  WriteFileBytes(dir_ / "c.omf", bytes);
  try {
    Replay({Item("a.dat", PatternBytes(200, 9)), "NULL"});
    ADD_FAILURE();
  } catch (const CorruptContainer& e) {
    EXPECT_NE(std::string(e.what()).find("which the run has passed already"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "c.omf"), bytes);
}

}  // namespace
}  // namespace omf::container
