// Reading containers: geometry, chained runs, the directory walk, the item
// road, and the refusal of malformed containers.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "container/chain.h"
#include "container/cheaper_way.h"
#include "container/container_file.h"
#include "container/corrupt.h"
#include "container/data_compare.h"
#include "container/directory_walk.h"
#include "container/item_data_reader.h"
#include "container/item_road.h"
#include "container/verify.h"
#include "container/visited_blocks.h"
#include "support/container_builder.h"
#include "support/temp_dir.h"

namespace omf::container {
namespace {

using testing::BuildContainer;
using testing::BuildOptions;
using testing::Bytes;
using testing::ContainerImage;
using testing::PatternBytes;
using testing::TempDir;
using testing::TestItem;
using testing::WriteFileBytes;

struct MemorySink final : ByteSink {
  Bytes bytes;
  void Put(const unsigned char* data, std::size_t n) override { bytes.insert(bytes.end(), data, data + n); }
};

struct ReadItem {
  std::uint32_t id;
  std::uint32_t type;
  Bytes data;
  bool operator==(const ReadItem&) const = default;
};

// Walks the container the way extraction does and collects every entry.
std::vector<ReadItem> ReadAll(const std::string& path) {
  auto file = ContainerFile::Open(path, OpenMode::kReadOnly);
  DirectoryWalk walk(file);
  std::vector<ReadItem> out;
  DirectoryEntry entry;
  while (walk.Next(entry)) {
    auto loc = LocateItem(file, entry, "entry");
    MemorySink sink;
    if (loc.kind != ItemKind::kNoData) {
      auto cursor = ChainCursor::StartRun(loc.run_start, file.BlockSize());
      ReadChained(file, cursor, loc.data_size, sink, "data");
    }
    out.push_back({entry.item_id, loc.type, sink.bytes});
  }
  return out;
}

std::vector<ReadItem> Expected(const std::vector<TestItem>& items) {
  std::vector<ReadItem> out;
  for (const auto& i : items) {
    bool data = i.type == 2 || i.type == 25 || i.type == 90;
    out.push_back({i.id, i.type, data ? i.data : Bytes{}});
  }
  return out;
}

// Links are gathered through the mapping for the first kSample links and
// from read windows for the next, whatever the timings: chains long enough
// go through both ways, at block sizes that do and do not divide a window
// (a link word across a window's end is read on its own).
TEST(Chain, LinksReadThroughTheMappingOrByReadsLeadAlike) {
  for (std::uint32_t b : {512u, 1000u}) {
    for (bool scatter : {false, true}) {
      SCOPED_TRACE("BlockSize " + std::to_string(b) + (scatter ? ", scattered" : ""));
      TempDir dir;
      // Blocks for both tries and some of the way kept after them.
      const Bytes data = PatternBytes(std::size_t{b - BlockLink::kEncodedSize} * (CheaperWay::kSample * 9 / 4), b);
      BuildContainer({{1, 25, data}}, {.block_size = b, .scatter = scatter}).image.WriteTo(dir / "c.omf");
      {
        auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
        EXPECT_EQ(ScanContainer(file).entries.size(), 1u);
      }
      EXPECT_EQ(ReadAll(dir / "c.omf"), (std::vector<ReadItem>{{1, 25, data}}));
    }
  }
}

TEST(CheaperWay, KeepsTheWayThatCostLessPerUnitThenTriesBothAgain) {
  using Way = CheaperWay::Way;
  struct Piece {
    std::uint64_t units;
    std::uint64_t nanoseconds;
  };
  const struct {
    const char* name;
    std::vector<Piece> first;   // pieces of the first way's try, repeated to kSample units
    std::vector<Piece> second;  // the same for the second way
    Way kept;
  } cases[] = {
      {"the second way cheaper", {{1024, 1024 * 300}}, {{64, 64 * 100}}, Way::kSecond},
      {"the first way cheaper", {{1024, 1024 * 100}}, {{64, 64 * 300}}, Way::kFirst},
      // A first piece that pays for buffers touched once is left out.
      {"the second way's first piece dear", {{1024, 1024 * 300}}, {{64, 64 * 100'000}, {64, 64 * 100}}, Way::kSecond},
      // Per unit, not per piece: one unit a piece (a chain that jumps).
      {"pieces of one unit", {{1, 200}}, {{1, 2000}}, Way::kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheaperWay way;
    auto try_way = [&](const std::vector<Piece>& pieces, Way expected) {
      std::uint64_t done = 0;
      for (std::size_t i = 0; done < CheaperWay::kSample; ++i) {
        ASSERT_EQ(way.Next(), expected);
        const Piece& p = pieces[std::min(i, pieces.size() - 1)];
        way.Took(p.units, p.nanoseconds);
        done += p.units;
      }
    };
    try_way(c.first, Way::kFirst);
    try_way(c.second, Way::kSecond);
    for (std::uint64_t done = 0; done < CheaperWay::kStay; done += 64) {
      ASSERT_EQ(way.Next(), c.kept);
      way.Took(64, 64 * 200);
    }
    EXPECT_EQ(way.Next(), Way::kFirst);  // both tried again
  }
}

// The chain of the worked example: B = 512, a type 2 item whose data header
// is at file position 1548 (block 3) and whose 1200 data bytes run through
// blocks 3, 6 and 4.
TEST(Chain, FollowsLinksWhereverTheyLead) {
  ContainerImage img(512);
  for (int i = 0; i < 7; ++i) img.AppendBlock();
  const Bytes data = PatternBytes(1200, 7);
  std::copy_n(data.begin(), 488, img.bytes().begin() + 1560);
  std::copy_n(data.begin() + 488, 504, img.bytes().begin() + 3080);
  std::copy_n(data.begin() + 992, 208, img.bytes().begin() + 2056);
  img.SetLink(3, 1536, 2568);
  img.SetLink(6, 3072, 1544);
  img.SetLink(4, 1752, 0);
  TempDir dir;
  img.WriteTo(dir / "c.omf");

  auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
  auto cursor = ChainCursor::StartRun(1560, 512);
  MemorySink sink;
  ReadChained(file, cursor, 1200, sink, "data");
  EXPECT_EQ(sink.bytes, data);
  EXPECT_EQ(cursor.Position(), 2264u);

  // A run that ends exactly at a block end waits there; its link (0 here)
  // is only followed when more bytes are wanted.
  auto cursor2 = ChainCursor::StartRun(2056, 512);
  MemorySink tail;
  ReadChained(file, cursor2, 504, tail, "data");
  EXPECT_EQ(cursor2.Position(), 2560u);
  EXPECT_THROW(ReadChained(file, cursor2, 1, tail, "data"), CorruptContainer);
  // A run of 0 bytes moves nothing and follows nothing.
  EXPECT_NO_THROW(ReadChained(file, cursor2, 0, tail, "data"));
}

TEST(Read, ItemsOfEveryKindInAnyBlockOrder) {
  const std::vector<TestItem> items = {
      {0x1A, 2, PatternBytes(1200, 1)},
      {0x1, 25, PatternBytes(3000, 2)},
      {0x2, 90, PatternBytes(77, 3)},
      {0x3, 19, PatternBytes(10, 4)},
      {0x4, 7, {}},
      {0x12345, 2, PatternBytes(5, 5)},
      {0x1A, 2, PatternBytes(40, 6)},
      {0x5, 25, {}},
      {0x6, 2, {}},
  };
  for (std::uint32_t b : {44u, 64u, 512u, 4096u}) {
    for (bool scatter : {false, true}) {
      BuildOptions opt;
      opt.block_size = b;
      opt.scatter = scatter;
      TempDir dir;
      BuildContainer(items, opt).image.WriteTo(dir / "c.omf");
      EXPECT_EQ(ReadAll(dir / "c.omf"), Expected(items)) << "B=" << b << " scatter=" << scatter;
    }
  }
}

// The chunk reader gives every run's bytes in order, whatever the block
// size, the block order and the chunk size: chunks smaller than a payload,
// chunks that end inside a payload, and chains that jump about the file so
// that a chunk's memory fills with stretches before its bytes do.
TEST(ItemDataReader, ChunksHoldEveryRunByteInOrder) {
  const std::vector<TestItem> items = {
      {1, 2, PatternBytes(150000, 1)}, {2, 25, PatternBytes(1, 2)}, {3, 2, {}}, {4, 90, PatternBytes(5000, 4)}};
  // Blocks of 256 KiB: runs that start deeper into a block than a small
  // chunk's memory reaches.
  for (std::uint32_t b : {44u, 512u, 4096u, 262144u}) {
    for (bool scatter : {false, true}) {
      TempDir dir;
      BuildContainer(items, {.block_size = b, .scatter = scatter}).image.WriteTo(dir / "c.omf");
      auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
      const ContainerScan scan = ScanContainer(file, {.walk_data = false});
      for (std::size_t chunk_bytes : {std::size_t{1}, std::size_t{37}, std::size_t{1000}, std::size_t{1} << 20}) {
        ItemDataReader reader(file);
        RunChunk chunk(chunk_bytes);
        for (std::size_t i = 0; i < items.size(); ++i) {
          reader.Start(scan.entries[i].loc, "data");
          Bytes got;
          while (reader.Read(chunk) > 0) {
            ASSERT_LE(chunk.Bytes(), chunk_bytes);
            for (const auto& piece : chunk.Pieces()) got.insert(got.end(), piece.begin(), piece.end());
          }
          EXPECT_EQ(got, items[i].data) << "B=" << b << " scatter=" << scatter << " chunk=" << chunk_bytes << " item "
                                        << i;
          EXPECT_EQ(reader.Done(), items[i].data.size());
        }
      }
    }
  }
}

TEST(ItemDataReader, ABrokenChainIsRefusedWhereItBreaks) {
  TempDir dir;
  auto built = BuildContainer({{4, 2, PatternBytes(3000, 4)}});
  built.image.SetLink(static_cast<std::uint32_t>((built.data_header_pos[0] + 12) / 512), 0, 0);
  built.image.WriteTo(dir / "c.omf");
  auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
  const ContainerScan scan = ScanContainer(file, {.walk_data = false});
  ItemDataReader reader(file);
  reader.Start(scan.entries[0].loc, "entry 0: data");
  RunChunk chunk;
  try {
    while (reader.Read(chunk) > 0) {
    }
    FAIL() << "no error";
  } catch (const CorruptContainer& e) {
    EXPECT_NE(std::string(e.what()).find("entry 0: data: NextLink is 0"), std::string::npos) << e.what();
  }
}

// An item file is compared with its item's run byte for byte, the run
// read to its end with `check_all`, over runs longer than a step of the
// compare; a broken link is refused, and an item file or container that
// has shrunk since it was opened fails as a read of it would.
TEST(SameAsRun, ComparesAnItemFileWithItsRun) {
  const Bytes data = PatternBytes((4u << 20) + 5000, 7);
  constexpr std::size_t kNone = SIZE_MAX;
  const struct {
    const char* name;
    std::size_t flipped;  // the byte of the item file made to differ
  } cases[] = {{"the same bytes", kNone},
               {"the first byte differs", 0},
               {"a byte past the first 4 MiB differs", (4u << 20) + 3},
               {"the last byte differs", data.size() - 1}};
  for (std::uint32_t b : {512u, 4096u}) {
    for (bool scatter : {false, true}) {
      SCOPED_TRACE("BlockSize " + std::to_string(b) + (scatter ? ", scattered" : ""));
      TempDir dir;
      auto built = BuildContainer({{1, 25, data}}, {.block_size = b, .scatter = scatter});
      built.image.WriteTo(dir / "c.omf");
      auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
      const ContainerScan scan = ScanContainer(file, {.walk_data = false});
      const ScannedEntry& e = scan.entries[0];
      CompareBuffers buffers;
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes mine = data;
        if (c.flipped != kNone) mine[c.flipped] ^= 0x20;
        WriteFileBytes(dir / "i.dat", mine);
        for (bool check_all : {false, true}) {
          auto source = FileStream::Open(dir / "i.dat", OpenMode::kReadOnly);
          EXPECT_EQ(SameAsRun(file, e, source, buffers, check_all), c.flipped == kNone);
        }
      }

#ifndef _WIN32
      // Shortened after it was opened: the bytes past its new end are gone.
      const auto shrunk = [&](const std::string& path, std::uint64_t size) {
        auto source = FileStream::Open(dir / "i.dat", OpenMode::kReadOnly);
        std::filesystem::resize_file(path, size);
        try {
          SameAsRun(file, e, source, buffers, true);
          return std::string("no error");
        } catch (const std::exception& fault) {
          return std::string(fault.what());
        }
      };
      WriteFileBytes(dir / "i.dat", data);
      EXPECT_EQ(shrunk(dir / "i.dat", data.size() / 2), "Stream read error: " + (dir / "i.dat"));
      WriteFileBytes(dir / "i.dat", data);
      EXPECT_EQ(shrunk(dir / "c.omf", file.FileSize() / 2), "Stream read error: " + (dir / "c.omf"));
#endif
    }
  }

  // A link that ends the chain early: refused, whatever the item file holds.
  TempDir dir;
  auto built = BuildContainer({{1, 25, data}}, {.block_size = 4096});
  built.image.SetLink(static_cast<std::uint32_t>((built.data_header_pos[0] + (2u << 20)) / 4096), 0, 0);
  built.image.WriteTo(dir / "c.omf");
  auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
  const ContainerScan scan = ScanContainer(file, {.walk_data = false});
  Bytes other = data;
  other[0] ^= 1;
  for (const Bytes& mine : {data, other}) {
    WriteFileBytes(dir / "i.dat", mine);
    auto source = FileStream::Open(dir / "i.dat", OpenMode::kReadOnly);
    CompareBuffers buffers;
    try {
      SameAsRun(file, scan.entries[0], source, buffers, true);
      ADD_FAILURE() << "no error";
    } catch (const CorruptContainer& fault) {
      EXPECT_NE(std::string(fault.what()).find("NextLink is 0"), std::string::npos) << fault.what();
    }
  }
}

// Large items are compared in pieces that start where consecutive blocks
// would put them. Whatever the chain really does, the compares must tell
// what the whole compare along the links tells: the same result, the same
// fault, and the run checked only where no fault was found.
TEST(DataCompares, PiecesTellWhatTheWholeCompareTells) {
  constexpr std::uint64_t kPiece = 64 << 10;
  const Bytes large = PatternBytes((1u << 20) + 3000, 11);
  const std::vector<TestItem> items = {
      {1, 25, PatternBytes(20000, 12)}, {2, 25, large}, {3, 25, PatternBytes((1u << 19) + 77, 13)}};
  // What becomes of the second item's chain: the link of block `at` (in
  // blocks from the run's first, pieces of `step` blocks) leads elsewhere.
  enum class Link { kAsWritten, kSkipsABlock, kLeadsBack, kIsZero };
  const struct {
    const char* name;
    Link link;
    double at;  // in pieces; below 0, in the last piece
  } chains[] = {{"as written", Link::kAsWritten, 0},
                {"a link inside a piece skips a block", Link::kSkipsABlock, 1.5},
                {"a link inside the last piece skips a block", Link::kSkipsABlock, -1},
                {"the last link of a piece skips a block", Link::kSkipsABlock, 1},
                {"a link leads back to a block passed", Link::kLeadsBack, 2.25},
                {"a link ends the chain early", Link::kIsZero, 2.25}};
  const auto outcome = [](auto&& compare) {
    try {
      return std::string(compare() ? "same" : "differs");
    } catch (const std::exception& fault) {
      return std::string(fault.what());
    }
  };
  for (std::uint32_t b : {512u, 4096u}) {
    for (bool scatter : {false, true}) {
      for (const auto& chain : chains) {
        if (scatter && chain.link != Link::kAsWritten) continue;
        SCOPED_TRACE("BlockSize " + std::to_string(b) + (scatter ? ", scattered, " : ", ") + chain.name);
        TempDir dir;
        auto built = BuildContainer(items, {.block_size = b, .scatter = scatter});
        built.image.WriteTo(dir / "c.omf");
        std::uint64_t start = 0;
        {
          auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
          start = ScanContainer(file, {.walk_data = false}).entries[1].loc.run_start;
        }
        const std::uint64_t step = kPiece / (b - 8);
        const std::uint64_t first_len = b - start % b;
        const std::uint64_t last = start / b + (large.size() - first_len + b - 9) / (b - 8);  // the run's last block
        const auto k = static_cast<std::uint32_t>(chain.at < 0 ? last - 3 : start / b + chain.at * step - 1);
        ContainerImage& image = built.image;
        const auto payload_of = [&](std::uint64_t block) { return image.Stored(block * b + 8); };
        if (chain.link == Link::kSkipsABlock) image.SetLink(k, image.Stored((k + 1) * b), payload_of(k + 2));
        if (chain.link == Link::kLeadsBack) image.SetLink(k, image.Stored((k + 1) * b), payload_of(start / b + 3));
        if (chain.link == Link::kIsZero) image.SetLink(k, image.Stored((k + 1) * b), 0);
        image.WriteTo(dir / "c.omf");

        auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
        const ContainerScan scan = ScanContainer(file, {.walk_data = false});
        // The bytes the chain leads through, where it leads through enough.
        Bytes run_bytes;
        try {
          ItemDataReader reader(file);
          reader.Start(scan.entries[1].loc, "item 2");
          RunChunk chunk;
          while (reader.Read(chunk) > 0) {
            for (auto piece : chunk.Pieces()) run_bytes.insert(run_bytes.end(), piece.begin(), piece.end());
          }
        } catch (const CorruptContainer&) {
          run_bytes = large;
        }
        for (std::size_t i : {0, 2}) WriteFileBytes(dir / ("i" + std::to_string(i) + ".dat"), items[i].data);
        const std::vector<DataCompares::Wanted> wanted = {
            {&scan.entries[0], dir / "i0.dat"}, {&scan.entries[1], dir / "i1.dat"}, {&scan.entries[2], dir / "i2.dat"}};
        constexpr std::size_t kNone = SIZE_MAX;
        for (std::size_t flipped : {kNone, std::size_t{0}, std::size_t{5 * kPiece / 2}, large.size() - 1}) {
          SCOPED_TRACE(flipped == kNone ? "the run's bytes" : "byte " + std::to_string(flipped) + " differs");
          Bytes mine = run_bytes;
          if (flipped != kNone) mine[flipped] ^= 0x20;
          WriteFileBytes(dir / "i1.dat", mine);
          std::string whole;
          {
            CompareBuffers buffers;
            auto source = FileStream::Open(dir / "i1.dat", OpenMode::kReadOnly);
            whole = outcome([&] { return SameAsRun(file, scan.entries[1], source, buffers, true); });
          }
          if (chain.link == Link::kAsWritten) EXPECT_EQ(whole, flipped == kNone ? "same" : "differs");

          const DataCompares compares(file, wanted, kPiece);
          ASSERT_TRUE(outcome([&] { return compares.Result(scan.entries[1], dir / "i1.dat").has_value(); }) !=
                      "differs");
          EXPECT_EQ(outcome([&] { return *compares.Result(scan.entries[1], dir / "i1.dat"); }), whole);
          EXPECT_EQ(compares.RunChecked(scan.entries[1]), whole == "same" || whole == "differs");
          for (std::size_t i : {0, 2}) {
            EXPECT_EQ(compares.Result(scan.entries[i], dir / ("i" + std::to_string(i) + ".dat")), true);
            EXPECT_TRUE(compares.RunChecked(scan.entries[i]));
          }
        }
      }
    }
  }
}

// Records read alone (a listing, a rebuild from item files) go through
// small windows: with block sizes that do not divide the window, or exceed
// it, records cross window ends; the container passes the large window too.
// Each record must read as laid out, and a write must show in every window
// that holds its bytes.
TEST(Read, RecordsReadAloneWhateverTheBlockSize) {
  std::vector<TestItem> items;
  for (std::uint32_t i = 0; i < 60; ++i) {
    items.push_back({i + 1, i % 3 == 0 ? 25u : 2u, PatternBytes(4000 + i * 331, i)});
  }
  for (std::uint32_t b : {44u, 1000u, 4096u, 6000u, 10000u}) {
    for (bool scatter : {false, true}) {
      SCOPED_TRACE("B=" + std::to_string(b) + " scatter=" + std::to_string(scatter));
      BuildOptions opt;
      opt.block_size = b;
      opt.scatter = scatter;
      TempDir dir;
      const auto built = BuildContainer(items, opt);
      ASSERT_GT(built.image.bytes().size(), ContainerFile::kWindowSize);
      built.image.WriteTo(dir / "c.omf");
      auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadWrite);
      DirectoryWalk walk(file);
      DirectoryEntry entry;
      std::vector<ItemLocation> locs;
      for (std::size_t i = 0; walk.Next(entry); ++i) {
        const auto loc = LocateItem(file, entry, "entry");
        ASSERT_LT(i, items.size());
        EXPECT_EQ(entry.item_id, items[i].id);
        EXPECT_EQ(loc.item_pos, built.item_pos[i]);
        EXPECT_EQ(loc.data_header_pos, built.data_header_pos[i]);
        EXPECT_EQ(loc.type, items[i].type);
        EXPECT_EQ(loc.data_size, items[i].data.size());
        locs.push_back(loc);
      }
      ASSERT_EQ(locs.size(), items.size());
      // A data header's first word, rewritten: the record window that
      // holds it and a run's view of it both see the new value.
      const std::uint64_t at = locs[30].data_header_pos;
      std::array<unsigned char, 4> word{};
      file.ReadFixed(at, word.data(), word.size(), "data header");
      EXPECT_EQ(DecodeWord(word.data()), built.image.Stored(at));
      EncodeWord(word.data(), 0x12345678);
      file.WriteAt(at, word.data(), word.size());
      file.ReadFixed(at, word.data(), word.size(), "data header");
      EXPECT_EQ(DecodeWord(word.data()), 0x12345678u);
      auto view = file.View(at, 4);
      ASSERT_EQ(view.size(), 4u);
      EXPECT_EQ(DecodeWord(view.data()), 0x12345678u);
    }
  }
}

TEST(Read, EntryEndingAtBlockEndContinuesInTheLinkedBlock) {
  // Directory header right after a block's link: with B = 512 the tenth
  // entry (8 + 24 + 480 = 512) ends exactly at the block end.
  std::vector<TestItem> items;
  for (std::uint32_t i = 0; i < 23; ++i) items.push_back({i, 2, PatternBytes(i * 31, i)});
  BuildOptions opt;
  opt.directory_start_in_block = 8;
  opt.scatter = true;
  auto built = BuildContainer(items, opt);
  ASSERT_EQ((built.first_entry_pos + 10 * 48) % 512, 0u);
  TempDir dir;
  built.image.WriteTo(dir / "c.omf");
  EXPECT_EQ(ReadAll(dir / "c.omf"), Expected(items));
}

TEST(Read, RunAfterRecordsEndingAtBlockEndStartsAfterTheNextLink) {
  // The fixed records before the data end exactly at a block end: the data
  // run starts after the link the block writer put there.
  struct Case {
    std::uint32_t type;
    std::uint32_t record_start;  // in block, so that record + data header end at B
  };
  for (auto c : {Case{2, 512 - 36}, Case{25, 512 - 44}, Case{90, 512 - 44}}) {
    std::vector<TestItem> items = {{1, c.type, PatternBytes(900, c.type), c.record_start},
                                   {2, c.type, PatternBytes(3, 9)}};
    BuildOptions opt;
    opt.scatter = true;
    auto built = BuildContainer(items, opt);
    const std::uint64_t head_end = built.data_header_pos[0] + (c.type == 2 ? 12 : 24);
    ASSERT_EQ(head_end % 512, 0u);
    TempDir dir;
    built.image.WriteTo(dir / "c.omf");
    EXPECT_EQ(ReadAll(dir / "c.omf"), Expected(items)) << "type " << c.type;
  }
}

TEST(Read, DirectoryBodySizeDecidesTheEntryCount) {
  struct Case {
    std::uint32_t body_size;
    std::size_t entries;
  };
  const Case cases[] = {{12, 0}, {13, 0}, {24, 0}, {25, 1}, {72, 1}, {73, 2}, {12 + 48 * 3, 3}};
  std::vector<TestItem> items;
  for (std::uint32_t i = 0; i < 4; ++i) items.push_back({i, 2, PatternBytes(20, i)});
  for (const auto& c : cases) {
    auto built = BuildContainer(items);
    built.image.Put32(built.directory_pos + 4, c.body_size);
    TempDir dir;
    built.image.WriteTo(dir / "c.omf");
    EXPECT_EQ(ReadAll(dir / "c.omf").size(), c.entries) << "BodySize " << c.body_size;
  }
}

TEST(Read, ShortLastBlockIsAllowed) {
  auto built = BuildContainer({{1, 2, PatternBytes(10, 1)}});
  Bytes& bytes = built.image.bytes();
  // Cut the unused tail of the last block (the directory's, closing run).
  const std::uint64_t used_end = built.first_entry_pos + 48;
  bytes.resize(used_end);
  TempDir dir;
  testing::WriteFileBytes(dir / "c.omf", bytes);
  EXPECT_EQ(ReadAll(dir / "c.omf"), Expected({{1, 2, PatternBytes(10, 1)}}));
}

// Each case breaks one thing of a valid container; the reader must refuse
// it with a message that says what and where.
TEST(Malformed, RefusedWithWhatAndWhere) {
  struct Case {
    const char* name;
    std::function<void(testing::BuiltContainer&)> breakit;
    const char* expect;  // part of the message
  };
  const std::uint32_t B = 512;
  auto item_data_block = [](testing::BuiltContainer& c) {
    // Block holding the first data byte of item 0 (type 2, multi-block).
    return (c.data_header_pos[0] + 12) / 512;
  };
  const Case cases[] = {
      {"block size too small", [](auto& c) { c.image.Put32(4, 43); }, "BlockSize 43 is below the minimum of 44"},
      {"block size past the file", [](auto& c) { c.image.Put32(4, 1u << 30); }, "shorter than one block"},
      {"file shorter than a block", [](auto& c) { c.image.bytes().resize(500); }, "shorter than one block"},
      {"file shorter than the header", [](auto& c) { c.image.bytes().resize(20); }, "too short for a container header"},
      {"root past the end", [&](auto& c) { c.image.Put32(24, static_cast<std::uint32_t>(c.image.bytes().size())); },
       "RootOffset: stored offset"},
      {"root inside a link", [&](auto& c) { c.image.Put32(24, B + 4); }, "lies inside a block link"},
      {"root wraps around 32 bits", [&](auto& c) { c.image.Put32(24, 0xFFFFFFFFu - B + 600); },
       "lies past the end of the file"},
      {"root record crosses a block end", [&](auto& c) { c.image.Put32(24, B - 20); },
       "root record (32 bytes) crosses the end of block 1"},
      {"directory body size below 12", [](auto& c) { c.image.Put32(c.directory_pos + 4, 11); },
       "directory BodySize 11 is below 12"},
      {"item offset past the end", [](auto& c) { c.image.Put32(c.first_entry_pos + 44, 0xFFFFFF00u); },
       "ItemOffset: stored offset"},
      {"type 2 record crosses a block end",
       [&](auto& c) {
         c.image.Put32(c.first_entry_pos + 44, B - 20);  // 24-byte record at block 1 + 492
         c.image.Put32(2 * B - 20 + 12, 2);
       },
       "item record (24 bytes) crosses the end of block 1"},
      {"NextLink 0 inside the data",
       [&](auto& c) { c.image.SetLink(static_cast<std::uint32_t>(item_data_block(c)), 0, 0); }, "NextLink is 0 while"},
      {"NextLink past the end",
       [&](auto& c) {
         c.image.SetLink(static_cast<std::uint32_t>(item_data_block(c)), 0,
                         static_cast<std::uint32_t>(c.image.bytes().size()));
       },
       "points past the end of the file"},
      {"NextLink into a link",
       [&](auto& c) { c.image.SetLink(static_cast<std::uint32_t>(item_data_block(c)), 0, 3 * B); },
       "points inside a block link"},
      {"chain cycle",
       [&](auto& c) {
         auto blk = static_cast<std::uint32_t>(item_data_block(c));
         c.image.SetLink(blk, 0, (blk - 1) * B + 8);  // links to itself
       },
       "which the run has passed already"},
      {"items claim more data than the file holds", [&](auto& c) { c.image.Put32(c.item_pos[0] + 16, 1000000); },
       "data bytes in all, more than the"},
      {"data runs past the end of the file",
       [&](auto& c) {
         // Item 1's data header moved behind the directory entries in the
         // last block, and the file cut 20 bytes into its data.
         const std::uint64_t head = c.first_entry_pos + 2 * 48;
         c.image.Put32(c.item_pos[1] + 20, c.image.Stored(head));
         c.image.bytes().resize(head + 12 + 20);
       },
       "passes the end of the file"},
  };
  for (const auto& c : cases) {
    auto built = BuildContainer({{1, 2, PatternBytes(3000, 1)}, {2, 2, PatternBytes(100, 2)}});
    c.breakit(built);
    TempDir dir;
    testing::WriteFileBytes(dir / "bad.omf", built.image.bytes());
    try {
      auto file = ContainerFile::Open(dir / "bad.omf", OpenMode::kReadOnly);
      VerifyContainer(file, false);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const CorruptContainer& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.expect), std::string::npos) << c.name << ": " << msg;
      EXPECT_EQ(msg.rfind("Corrupt container " + (dir / "bad.omf") + ": ", 0), 0u) << msg;
      EXPECT_NE(msg.find("(file offset "), std::string::npos) << msg;
    }
  }
}

TEST(Malformed, FixedGroupsAreCheckedForExactlyTheBytesRead) {
  // An item record at the last 16, 20 or 24 bytes of a block: valid only
  // for the types whose record is that long or shorter.
  struct Case {
    std::uint32_t type;
    std::uint32_t bytes_left;  // room before the block end
    bool valid;
  };
  const Case cases[] = {{19, 16, true},  {2, 20, false}, {2, 24, true}, {25, 20, true},
                        {25, 16, false}, {90, 20, true}, {7, 12, false}};
  for (const auto& c : cases) {
    auto built = BuildContainer({{1, 2, PatternBytes(10, 1)}});
    const std::uint32_t rec = 2 * 512 - c.bytes_left;  // in block 1
    // Copy a matching record there: type word, and for data types point at
    // the existing item's data header, which still works for type 2.
    built.image.Put32(built.first_entry_pos + 44, built.image.Stored(rec));
    built.image.Put32(rec + 12 < 2 * 512 ? rec + 12 : 0, c.type);
    if (c.type == 2 && c.bytes_left >= 24) {
      built.image.Put32(rec + 16, 10);
      built.image.Put32(rec + 20, built.image.Stored(built.data_header_pos[0]));
    }
    if ((c.type == 25 || c.type == 90) && c.bytes_left >= 20) {
      // A 24-byte sized data header group with DataSize 0 elsewhere in block 1.
      built.image.Put32(rec + 16, built.image.Stored(512 + 8 + 400));
      built.image.Put32(512 + 8 + 400 + 20, 0);
    }
    TempDir dir;
    testing::WriteFileBytes(dir / "c.omf", built.image.bytes());
    auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
    if (c.valid) {
      EXPECT_NO_THROW(VerifyContainer(file, false)) << "type " << c.type << " room " << c.bytes_left;
    } else {
      EXPECT_THROW(VerifyContainer(file, false), CorruptContainer) << "type " << c.type << " room " << c.bytes_left;
    }
  }
}

TEST(Verify, AuxiliaryItemsOnlyWhenAsked) {
  auto built = BuildContainer({{1, 2, PatternBytes(10, 1)}});
  built.image.Put32(20, 0xFFFFFFF0u);  // AuxOffsetA past the end
  TempDir dir;
  built.image.WriteTo(dir / "c.omf");
  auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
  EXPECT_EQ(VerifyContainer(file, false).data_bytes, 10u);
  EXPECT_THROW(VerifyContainer(file, true), CorruptContainer);
}

// The scan keeps each data run's stretches while they fit in the room it
// was given: a run that needs more keeps none and leaves the room to the
// runs after it, and a kept route covers exactly the run's bytes.
TEST(Verify, KeepsTheStretchesOfTheRunsThatFit) {
  BuildOptions opt;
  opt.scatter = true;
  // Scattered: about a stretch per block of 512 for the 20,000-byte item.
  auto built =
      BuildContainer({{1, 2, PatternBytes(600, 1)}, {2, 2, PatternBytes(20000, 2)}, {3, 2, PatternBytes(900, 3)}}, opt);
  TempDir dir;
  built.image.WriteTo(dir / "c.omf");
  auto file = ContainerFile::Open(dir / "c.omf", OpenMode::kReadOnly);
  const auto scan = ScanContainer(file, {.keep_stretches = 8});
  ASSERT_EQ(scan.entries.size(), 3u);
  EXPECT_FALSE(scan.RouteOf(scan.entries[0]).empty());
  EXPECT_TRUE(scan.RouteOf(scan.entries[1]).empty());
  EXPECT_FALSE(scan.RouteOf(scan.entries[2]).empty());
  EXPECT_LE(scan.stretches.size(), 8u);
  for (std::size_t i : {0u, 2u}) {
    const auto route = scan.RouteOf(scan.entries[i]);
    std::uint64_t payload = 0;
    for (const auto& s : route) payload += s.length - (s.pos % 512 + s.length - 1) / 512 * BlockLink::kEncodedSize;
    EXPECT_EQ(payload, scan.entries[i].loc.data_size) << i;
  }
  EXPECT_TRUE(ScanContainer(file).stretches.empty());  // none kept unless asked
}

// A run's record of the blocks it entered, before and after it outgrows
// the set and becomes a bitmap.
TEST(VisitedBlocks, EachBlockOnceWhateverTheRecordsForm) {
  for (std::uint64_t block_count : {50ull, 100000ull, 10000000ull}) {
    SCOPED_TRACE(block_count);
    VisitedBlocks visited;
    const std::uint64_t n = std::min<std::uint64_t>(block_count, 5000);
    for (std::uint64_t b = 0; b < n; ++b) EXPECT_TRUE(visited.Enter(b * 7 % block_count, block_count));
    for (std::uint64_t b : {std::uint64_t{0}, n / 2 * 7 % block_count, (n - 1) * 7 % block_count}) {
      EXPECT_FALSE(visited.Enter(b, block_count)) << b;
    }
  }
}

// Runs that go forward are kept as stretches of consecutive blocks until
// they step back or have too many stretches: a block is refused exactly
// when the run entered it before, in each form.
TEST(VisitedBlocks, ForwardStretchesRefuseOnlyWhatWasEntered) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> walk;   // entered in this order, all new
    std::vector<std::uint64_t> again;  // then each must be refused
    std::vector<std::uint64_t> fresh;  // and each then accepted
  };
  std::vector<std::uint64_t> gaps;  // more stretches than the set may hold
  for (std::uint64_t b = 10; b < 10 + 2 * 3000; b += 2) gaps.push_back(b);
  const Case cases[] = {
      {"one stretch, back to its start", {5, 6, 7, 8}, {5, 8, 6}, {4, 9}},
      {"stretches with gaps", {2, 3, 10, 11, 12, 40}, {40, 3, 11}, {4, 9, 13, 39, 41}},
      {"back into a gap, then forward into a stretch", {2, 3, 10, 11, 5, 6}, {11, 6, 2}, {7, 12}},
      {"more stretches than the set holds", gaps, {10, 12, gaps.back()}, {11, gaps.back() + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitedBlocks visited;
    for (std::uint64_t b : c.walk) EXPECT_TRUE(visited.Enter(b, 100000)) << b;
    for (std::uint64_t b : c.again) EXPECT_FALSE(visited.Enter(b, 100000)) << b;
    for (std::uint64_t b : c.fresh) EXPECT_TRUE(visited.Enter(b, 100000)) << b;
    for (std::uint64_t b : c.fresh) EXPECT_FALSE(visited.Enter(b, 100000)) << b;
  }
}

}  // namespace
}  // namespace omf::container
