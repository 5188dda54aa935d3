// Item extraction: item files, manifest lines, and what an error leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "container/corrupt.h"
#include "container/extract.h"
#include "container/item_id_hex.h"
#include "container/verify.h"
#include "platform/fault_injection.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/pending_files.h"
#include "platform/staged_files.h"
#include "support/container_builder.h"
#include "support/extract_all.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::container {
namespace {

using testing::BuildContainer;
using testing::BuildOptions;
using testing::Bytes;
using testing::ExtractToManifest;
using testing::FileExists;
using testing::Native;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::TestItem;
using testing::WriteFileBytes;

TEST(ItemIdHex, UpperCaseAtLeastFourDigits) {
  struct Case {
    std::uint32_t id;
    const char* hex;
  };
  for (auto c : {Case{0, "0000"}, Case{26, "001A"}, Case{0xFFF, "0FFF"}, Case{0xabcd, "ABCD"}, Case{0x12345, "12345"},
                 Case{0xFFFFFFFF, "FFFFFFFF"}}) {
    EXPECT_EQ(ItemIdHex(c.id), c.hex);
  }
}

TEST(Extract, WritesItemFilesAndOneLinePerEntry) {
  const std::vector<TestItem> items = {
      {0x1, 25, PatternBytes(5000, 1)},
      {0x2, 19, PatternBytes(8, 2)},
      {0x1A, 2, PatternBytes(1200, 3)},
      {0x3, 90, PatternBytes(600, 4)},
      {0x4, 2, {}},
      {0x12345, 2, PatternBytes(9, 5)},
      {0x5, 0, {}},
  };
  for (std::uint32_t b : {64u, 512u, 4096u}) {
    BuildOptions opt;
    opt.block_size = b;
    opt.scatter = true;
    TempDir dir;
    BuildContainer(items, opt).image.WriteTo(dir / "scene.omf");
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);

    LineList manifest;
    manifest.Add("#Source: earlier line");
    auto result = ExtractToManifest(dir / "scene.omf", out, manifest);
    EXPECT_EQ(result.entries, 7u);
    EXPECT_EQ(result.files, 5u);
    EXPECT_EQ(result.bytes, 5000u + 1200 + 600 + 9);

    const std::vector<std::string> lines = {
        "#Source: earlier line", dir / "out/0001.dat",  "NULL", dir / "out/001A.dat", dir / "out/0003.dat",
        dir / "out/0004.dat",    dir / "out/12345.dat", "NULL"};
    EXPECT_EQ(manifest.Lines(), lines) << "B=" << b;
    EXPECT_EQ(ReadFileBytes(dir / "out/0001.dat"), items[0].data);
    EXPECT_EQ(ReadFileBytes(dir / "out/001A.dat"), items[2].data);
    EXPECT_EQ(ReadFileBytes(dir / "out/0003.dat"), items[3].data);
    EXPECT_TRUE(ReadFileBytes(dir / "out/0004.dat").empty());
    EXPECT_EQ(ReadFileBytes(dir / "out/12345.dat"), items[5].data);
    EXPECT_FALSE(FileExists(dir / "out/0002.dat"));  // type 19 gets no file
  }
}

TEST(Extract, DuplicateIdsTrailingSeparatorAndReplacedFiles) {
  TempDir dir;
  BuildContainer({{7, 2, PatternBytes(30, 1)}, {7, 25, PatternBytes(10, 2)}}).image.WriteTo(dir / "c.omf");
  const std::string out = dir.path() + Native("/");
  testing::WriteFileBytes(dir / "0007.dat", PatternBytes(9000, 9));  // longer old file

  LineList manifest;
  ExtractToManifest(dir / "c.omf", out, manifest);
  // The folder is joined as it stands: a trailing separator gives two. The
  // second item with the same id gets a file of its own.
  EXPECT_EQ(manifest.Lines(), (std::vector<std::string>{out + Native("/0007.dat"), out + Native("/0007-2.dat")}));
  EXPECT_EQ(ReadFileBytes(dir / "0007.dat"), PatternBytes(30, 1));  // replaced, nothing left over
  EXPECT_EQ(ReadFileBytes(dir / "0007-2.dat"), PatternBytes(10, 2));
}

TEST(Extract, CorruptContainerWritesNothing) {
  // The fault sits in the last item's chain: the first items must not be
  // written either.
  auto built =
      BuildContainer({{1, 2, PatternBytes(100, 1)}, {2, 2, PatternBytes(100, 2)}, {3, 2, PatternBytes(3000, 3)}});
  const auto blk = static_cast<std::uint32_t>((built.data_header_pos[2] + 12) / 512);
  built.image.SetLink(blk, 0, 0);
  TempDir dir;
  built.image.WriteTo(dir / "c.omf");
  LineList manifest;
  EXPECT_THROW(ExtractToManifest(dir / "c.omf", dir.path(), manifest), CorruptContainer);
  EXPECT_EQ(manifest.Count(), 0);
  EXPECT_FALSE(FileExists(dir / "0001.dat"));
}

TEST(Extract, OpenAndCreateErrorsKeepTheLinesSoFar) {
  TempDir dir;
  BuildContainer({{1, 19, {}}, {2, 2, PatternBytes(10, 1)}}).image.WriteTo(dir / "c.omf");
  LineList manifest;
  try {
    ExtractToManifest(dir / "missing.omf", dir.path(), manifest);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), ("Cannot open file " + (dir / "missing.omf") + ": No such file or directory").c_str());
  }
  EXPECT_EQ(manifest.Count(), 0);

  try {
    ExtractToManifest(dir / "c.omf", dir / "nofolder", manifest);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 ("Cannot create file " + (dir / "nofolder/0002.dat") + ": No such file or directory").c_str());
  }
  EXPECT_EQ(manifest.Lines(), std::vector<std::string>{"NULL"});

  // A container that another opener holds cannot be opened.
  auto held = FileStream::Open(dir / "c.omf", OpenMode::kReadWrite);
  EXPECT_THROW(ExtractToManifest(dir / "c.omf", dir.path(), manifest), Error);
}

// Extraction reads a container beside other readers (a check, a browser),
// never beside a writer (an in-place replay); and a writer is refused
// while extraction reads.
TEST(Extract, ReadersShareAContainerWritersDoNot) {
  TempDir dir;
  BuildContainer({{2, 2, PatternBytes(10, 1)}}).image.WriteTo(dir / "c.omf");
  {
    auto reader = FileStream::Open(dir / "c.omf", OpenMode::kReadShared);
    std::vector<ExtractedEntry> entries;
    ContainerExtraction extraction(dir / "c.omf", {}, nullptr);
    EXPECT_NO_THROW(FileStream::Open(dir / "c.omf", OpenMode::kReadShared));
    EXPECT_THROW(FileStream::Open(dir / "c.omf", OpenMode::kReadWrite), Error);
    ItemNaming naming;
    extraction.Name(naming);
    extraction.Write(dir.path(), entries);
    EXPECT_EQ(ReadFileBytes(dir / "0002.dat"), PatternBytes(10, 1));
  }
  auto writer = FileStream::Open(dir / "c.omf", OpenMode::kReadWrite);
  std::vector<ExtractedEntry> entries;
  try {
    ExtractItems(dir / "c.omf", dir / "out", {}, nullptr, entries);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "c.omf") + ": the file is in use by another program");
  }
}

TEST(Extract, InterruptionStopsBeforeTheNextItem) {
  TempDir dir;
  BuildContainer({{1, 2, PatternBytes(10, 1)}}).image.WriteTo(dir / "c.omf");
  InterruptFlag interrupt;
  interrupt.Raise();
  LineList manifest;
  EXPECT_THROW(ExtractToManifest(dir / "c.omf", dir.path(), manifest, {.interrupt = &interrupt}), Interrupted);
  EXPECT_EQ(manifest.Count(), 0);
  EXPECT_FALSE(FileExists(dir / "0001.dat"));
}

TEST(Extract, AnItemFileNamedLikeTheContainerIsRefusedNotClobbered) {
  // The container is itself named like an item file in the output folder:
  // it is held without sharing, so creating the item file fails.
  TempDir dir;
  BuildContainer({{1, 2, PatternBytes(10, 1)}}).image.WriteTo(dir / "0001.dat");
  const Bytes before = ReadFileBytes(dir / "0001.dat");
  LineList manifest;
  EXPECT_THROW(ExtractToManifest(dir / "0001.dat", dir.path(), manifest), Error);
  EXPECT_EQ(ReadFileBytes(dir / "0001.dat"), before);
}

// Names never clash within a run: the first user of an id keeps <ID>.dat,
// later items with that id get -2, -3, ...; entries that name one item
// record share its file.
TEST(Extract, ItemFileNamesNeverClashInARun) {
  TempDir dir;
  BuildContainer({{1, 25, PatternBytes(50, 1)}, {2, 2, PatternBytes(20, 2)}, {1, 2, PatternBytes(30, 3)}})
      .image.WriteTo(dir / "a.omf");
  BuildContainer({{1, 90, PatternBytes(70, 4)}, {5, 19, {}}, {9, 2, PatternBytes(5, 5), {}, 0}})
      .image.WriteTo(dir / "b.omf");
  std::filesystem::create_directory(dir / "out");
  WriteFileBytes(dir / "out/0001-3.dat", PatternBytes(99999, 9));  // from an earlier run: replaced

  ItemNaming naming;
  std::vector<std::vector<ExtractedEntry>> runs(2);
  ExtractItems(dir / "a.omf", dir / "out", {.naming = &naming}, nullptr, runs[0]);
  ExtractItems(dir / "b.omf", dir / "out", {.naming = &naming}, nullptr, runs[1]);
  struct Want {
    EntryOutcome outcome;
    const char* file;
    Bytes data;
  };
  const std::vector<std::vector<Want>> want = {
      {{EntryOutcome::kWritten, "0001.dat", PatternBytes(50, 1)},
       {EntryOutcome::kWritten, "0002.dat", PatternBytes(20, 2)},
       {EntryOutcome::kWritten, "0001-2.dat", PatternBytes(30, 3)}},
      {{EntryOutcome::kWritten, "0001-3.dat", PatternBytes(70, 4)},
       {EntryOutcome::kNoData, "", {}},
       {EntryOutcome::kShared, "0001-3.dat", PatternBytes(70, 4)}},
  };
  for (std::size_t c = 0; c < want.size(); ++c) {
    ASSERT_EQ(runs[c].size(), want[c].size());
    for (std::size_t i = 0; i < want[c].size(); ++i) {
      SCOPED_TRACE("container " + std::to_string(c) + " entry " + std::to_string(i));
      EXPECT_EQ(runs[c][i].outcome, want[c][i].outcome);
      if (want[c][i].outcome == EntryOutcome::kNoData) continue;
      EXPECT_EQ(runs[c][i].path, dir / "out/" + want[c][i].file);
      EXPECT_EQ(ReadFileBytes(runs[c][i].path), want[c][i].data);
    }
  }
  // The listing of one container alone names its files as a run of it alone.
  auto file = ContainerFile::Open(dir / "b.omf", OpenMode::kReadOnly);
  ItemNaming alone;
  EXPECT_EQ(NameItemFiles(ScanContainer(file), file.Stream().Identity(), alone),
            (std::vector<std::string>{"0001.dat", "", "0001.dat"}));
}

TEST(Extract, ManyEntriesOfOneItemCostOneCheckAndOneFile) {
  std::vector<TestItem> items(1000, TestItem{7, 2, {}, {}, 0});
  items[0] = {7, 2, PatternBytes(100000, 1)};
  TempDir dir;
  BuildContainer(items).image.WriteTo(dir / "c.omf");
  std::filesystem::create_directory(dir / "out");
  std::vector<ExtractedEntry> entries;
  const auto r = ExtractItems(dir / "c.omf", dir / "out", {}, nullptr, entries);
  EXPECT_EQ(r.files, 1u);
  EXPECT_EQ(r.bytes, 100000u);
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries[0].outcome, EntryOutcome::kWritten);
  for (const auto& e : entries) EXPECT_EQ(e.path, dir / "out/0007.dat");
  EXPECT_EQ(entries[999].outcome, EntryOutcome::kShared);
}

// A container given again in a run (another path to the same file, here a
// hard link) names its items as it did the first time and shares their
// files; where its first extraction failed, the second writes the files
// the first did not put in place.
TEST(Extract, AContainerGivenAgainSharesItsItemFiles) {
  TempDir dir;
  const std::vector<TestItem> items = {
      {1, 25, PatternBytes(50, 1)}, {2, 2, PatternBytes(70, 2)}, {1, 90, PatternBytes(30, 3)}};
  BuildContainer(items).image.WriteTo(dir / "c.omf");
  std::filesystem::create_hard_link(dir / "c.omf", dir / "again.omf");
  BuildContainer({{1, 2, PatternBytes(9, 4)}}).image.WriteTo(dir / "other.omf");  // another file, the same id
  for (const char* folder : {"out", "failed"}) std::filesystem::create_directory(dir / folder);
  const auto names_of = [](const std::vector<ExtractedEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries)
      names.push_back(FileNamePart(e.path) + (e.outcome == EntryOutcome::kShared ? " shared" : ""));
    return names;
  };
  {
    ItemNaming naming;
    StagedFiles staging;
    std::vector<std::vector<ExtractedEntry>> runs(3);
    ExtractItems(dir / "c.omf", dir / "out", {.naming = &naming, .staging = &staging}, nullptr, runs[0]);
    ExtractItems(dir / "other.omf", dir / "out", {.naming = &naming, .staging = &staging}, nullptr, runs[1]);
    const auto again =
        ExtractItems(dir / "again.omf", dir / "out", {.naming = &naming, .staging = &staging}, nullptr, runs[2]);
    staging.Commit();
    EXPECT_EQ(names_of(runs[0]), (std::vector<std::string>{"0001.dat", "0002.dat", "0001-2.dat"}));
    EXPECT_EQ(names_of(runs[1]), std::vector<std::string>{"0001-3.dat"});
    EXPECT_EQ(names_of(runs[2]), (std::vector<std::string>{"0001.dat shared", "0002.dat shared", "0001-2.dat shared"}));
    EXPECT_EQ(again.files, 0u);
    EXPECT_EQ(ReadFileBytes(dir / "out/0001-2.dat"), items[2].data);
  }
  // The first extraction fails at its second item file: the first one,
  // which was to replace an earlier file, is not put in place.
  WriteFileBytes(dir / "failed/0001.dat", {'o', 'l', 'd'});
  ItemNaming naming;
  StagedFiles staging;
  std::vector<std::vector<ExtractedEntry>> runs(2);
  {
    testing::StepFault fault(FaultSite::kWrite, "/0002.dat", 1);
    testing::InjectedFaults installed(fault);
    EXPECT_THROW(
        ExtractItems(dir / "c.omf", dir / "failed", {.naming = &naming, .staging = &staging}, nullptr, runs[0]), Error);
  }
  EXPECT_EQ(ReadFileBytes(dir / "failed/0001.dat"), (Bytes{'o', 'l', 'd'}));
  ExtractItems(dir / "again.omf", dir / "failed", {.naming = &naming, .staging = &staging}, nullptr, runs[1]);
  staging.Commit();
  EXPECT_EQ(names_of(runs[1]), (std::vector<std::string>{"0001.dat", "0002.dat", "0001-2.dat"}));
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(ReadFileBytes(runs[1][i].path), items[i].data);
}

// The copy follows the stretches the check found (reading long ones into
// a buffer and closing up the payloads over the link words) instead of
// the links: every byte must come out in order whatever the layout. Runs
// that start just before or on a block's first byte, end on a block end,
// are longer than the copy's buffer or than the progress step (which cuts
// a stretch in two), in consecutive blocks or scattered.
TEST(Extract, CopiesAlongTheCheckedStretchesGiveEveryByte) {
  struct Case {
    std::uint32_t block_size;
    bool scatter;
    std::vector<std::pair<std::size_t, std::optional<std::uint32_t>>> items;  // size, record's start in block
  };
  const std::size_t step = kCopyReportStep;
  const Case cases[] = {
      {512, false, {{1, {}}, {504, {}}, {505, 8}, {(3 << 20) + 7, {}}, {step + 1000, {}}}},
      {512, false, {{4000, 512 - 36}, {4000, 512 - 37}, {5 * 504, 512 - 36}}},  // runs from a block's first byte
      {512, true, {{70000, {}}, {(2 << 20) + 504, {}}}},
      {4096, false, {{(5 << 20) + 3, {}}, {4088 * 3, 4096 - 36}, {2 * step + 4096, {}}}},
      {4096, true, {{(1 << 20) + 17, {}}}},
      // The run starts 64 bytes before a block end (record 24 and data
      // header 12 bytes before it), so the first progress step of 16 MiB
      // = 64 + 4104 payloads of 4088 ends on a block end.
      {4096, false, {{step + 5000, 4096 - 64 - 36}}},
      {60, false, {{100000, {}}}},  // payloads of 52 bytes
  };
  struct Steps : ExtractObserver {};  // reports progress: the copy goes in steps
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block_size) + (c.scatter ? " scattered" : " consecutive"));
    std::vector<TestItem> items;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      items.push_back({static_cast<std::uint32_t>(i + 1), 2, PatternBytes(c.items[i].first, static_cast<int>(i) + 3),
                       c.items[i].second});
    }
    BuildOptions opt;
    opt.block_size = c.block_size;
    opt.scatter = c.scatter;
    TempDir dir;
    BuildContainer(items, opt).image.WriteTo(dir / "c.omf");
    Steps steps;
    for (ExtractObserver* observer : {static_cast<ExtractObserver*>(nullptr), static_cast<ExtractObserver*>(&steps)}) {
      std::filesystem::remove_all(dir / "out");
      std::filesystem::create_directory(dir / "out");
      std::vector<ExtractedEntry> entries;
      ExtractItems(dir / "c.omf", dir / "out", {}, observer, entries);
      for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string name = "out/" + ItemIdHex(items[i].id) + ".dat";
        EXPECT_TRUE(ReadFileBytes(dir / name) == items[i].data) << name;
      }
    }
  }
}

// An interruption is honoured inside a long copy too, and the half-written
// item file goes; checking is interrupted as well.
TEST(Extract, AnInterruptionInsideACopyRemovesTheHalfWrittenFile) {
  TempDir dir;
  BuildContainer({{1, 2, PatternBytes(10, 1)}, {2, 2, PatternBytes(5 << 20, 2)}}).image.WriteTo(dir / "c.omf");
  std::filesystem::create_directory(dir / "out");
  InterruptFlag interrupt;
  struct RaiseOnWrite : FaultInjector {
    InterruptFlag* flag;
    int At(FaultSite site, const std::string& path) override {
      if (site == FaultSite::kWrite && path.ends_with("0002.dat")) flag->Raise();
      return 0;
    }
  } raise;
  raise.flag = &interrupt;
  testing::InjectedFaults installed(raise);
  PendingFiles pending;
  std::vector<ExtractedEntry> entries;
  EXPECT_THROW(
      ExtractItems(dir / "c.omf", dir / "out", {.interrupt = &interrupt, .pending = &pending}, nullptr, entries),
      Interrupted);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_TRUE(FileExists(dir / "out/0001.dat"));
  EXPECT_FALSE(FileExists(dir / "out/0002.dat"));

  // A run stopped while the container is checked writes nothing.
  std::filesystem::remove(dir / "out/0001.dat");
  entries.clear();
  EXPECT_THROW(ExtractItems(dir / "c.omf", dir / "out", {.interrupt = &interrupt}, nullptr, entries), Interrupted);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

#ifndef _WIN32
// A container shortened by another program while it is read: under the
// check, or between the check and the copies. Either ends in "Stream read
// error" (never a crash), and no half-written item file is left.
TEST(Extract, AContainerShortenedUnderTheRunEndsWithAReadError) {
  TempDir dir;
  BuildOptions opt;
  opt.block_size = 4096;
  const auto built = BuildContainer({{1, 2, PatternBytes(1 << 20, 1)}, {2, 2, PatternBytes(1 << 20, 2)}}, opt);
  // Half way into the second item's data, on a page boundary: the pages
  // after it are gone, not merely changed.
  const std::uint64_t cut = (built.data_header_pos[1] + (512 << 10)) / 4096 * 4096;
  auto message_of = [](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const Error& e) {
      return e.what();
    }
    return "<no error>";
  };

  // Under the check: in the second item's data, and at the page of its
  // item record (read on its own when the data runs are left alone).
  const struct {
    const char* name;
    std::uint64_t cut;
    bool walk_data;
  } under_check[] = {{"in the data", cut, true}, {"at an item record", built.data_header_pos[1] / 4096 * 4096, false}};
  for (const auto& c : under_check) {
    SCOPED_TRACE(c.name);
    built.image.WriteTo(dir / "c.omf");
    auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
    ASSERT_EQ(::truncate((dir / "c.omf").c_str(), static_cast<off_t>(c.cut)), 0);
    EXPECT_EQ(message_of([&] { ScanContainer(file, {.walk_data = c.walk_data}); }),
              "Stream read error: " + (dir / "c.omf"));
  }

  struct ShortenAfterCheck : ExtractObserver {
    std::string path;
    std::uint64_t size = 0;
    void ExtractionStarted(std::uint64_t, std::uint64_t) override {
      EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
  } shorten;
  shorten.path = dir / "c.omf";
  shorten.size = cut;
  built.image.WriteTo(dir / "c.omf");
  std::filesystem::create_directory(dir / "out");
  std::vector<ExtractedEntry> entries;
  EXPECT_EQ(message_of([&] { ExtractItems(dir / "c.omf", dir / "out", {}, &shorten, entries); }),
            "Stream read error: " + (dir / "c.omf"));
  EXPECT_EQ(ReadFileBytes(dir / "out/0001.dat"), PatternBytes(1 << 20, 1));
  EXPECT_FALSE(FileExists(dir / "out/0002.dat"));
}
#endif

TEST(Extract, AnItemFileThatIsAnInputIsRefusedBeforeAnyFileIsWritten) {
  TempDir dir;
  BuildContainer({{1, 2, PatternBytes(10, 1)}, {2, 2, PatternBytes(10, 2)}}).image.WriteTo(dir / "c.omf");
  std::filesystem::create_directory(dir / "out");
  WriteFileBytes(dir / "input.bin", {4, 5});
#ifdef _WIN32  // no symbolic links to test with (platform_test: LinksAreReplacedNeverWrittenThrough)
  std::filesystem::create_hard_link(dir / "input.bin", dir / "out/0002.dat");
#else
  std::filesystem::create_symlink(dir / "input.bin", dir / "out/0002.dat");
#endif
  InputFiles inputs;
  inputs.Add(dir / "input.bin");
  std::vector<ExtractedEntry> entries;
  try {
    ExtractItems(dir / "c.omf", dir / "out", {.inputs = &inputs}, nullptr, entries);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file " + (dir / "out/0002.dat") + ": it is one of this run's inputs");
  }
  EXPECT_FALSE(FileExists(dir / "out/0001.dat"));
  EXPECT_EQ(ReadFileBytes(dir / "input.bin"), (Bytes{4, 5}));
}

}  // namespace
}  // namespace omf::container
