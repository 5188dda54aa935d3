// Streams, exclusive opens, write-behind, replacing files and line lists.
#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include "manifest/line_list.h"
#include "platform/buffered_writer.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/mapped_file.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/pending_files.h"
#include "platform/replacing_file.h"
#include "platform/serial_worker.h"
#include "platform/sha256.h"
#include "platform/staged_files.h"
#include "platform/standard_output.h"
#include "platform/step_reader.h"
#include "platform/step_writer.h"
#include "platform/temp_names.h"
#include "support/child_process.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf {
namespace {

using testing::Bytes;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

// Appends `data` to `out` in pieces of the sizes in `pieces`, taken in turn.
void WriteInPieces(FileStream& out, const Bytes& data, std::initializer_list<std::size_t> pieces) {
  std::size_t done = 0;
  for (std::size_t k = 0; done < data.size(); ++k) {
    const std::size_t n = std::min(*(pieces.begin() + k % pieces.size()), data.size() - done);
    out.Write(data.data() + done, n);
    done += n;
  }
}

// Names in the folder, sorted.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(dir.path()))) {
    names.push_back(Utf8Path(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// Another instance of the program: opens args[0] for reading and writing;
// exit status 0 when it could, 7 when it was refused.
int OpenForWriting(const std::vector<std::string>& args) {
  try {
    FileStream::Open(args[0], OpenMode::kReadWrite);
    return 0;
  } catch (const Error&) {
    return 7;
  }
}
const bool kOpenForWriting = testing::RegisterChild("open-for-writing", &OpenForWriting);

#ifndef _WIN32
// A process under a limit on file sizes (ulimit -f) of args[1] bytes that
// writes args[2] bytes into a new file args[0]: exit status 0 when the
// write fails with "File too large" and the limit is known, 3 when it
// succeeds, 4 on any other error; a signal (SIGXFSZ) ends it otherwise.
int WritePastTheLimit(const std::vector<std::string>& args) {
  const rlimit limit{std::stoul(args[1]), std::stoul(args[1])};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
  IgnoreFileSizeLimit();
  if (FileSizeLimit() != std::stoul(args[1])) return 6;
  const Bytes data = PatternBytes(std::stoul(args[2]), 1);
  try {
    FileStream::Create(args[0]).Write(data.data(), data.size());
  } catch (const Error& e) {
    const std::string message = e.what();
    if (message.rfind("Stream write error", 0) == 0 && message.ends_with("File too large")) return 0;
    std::fprintf(stderr, "%s\n", e.what());
    return 4;
  }
  return 3;
}
const bool kWritePastTheLimit = testing::RegisterChild("write-past-the-limit", &WritePastTheLimit);

// A write past `ulimit -f` fails with the system's reason instead of
// ending the program; writes within it go through.
TEST(FileStream, AWritePastTheFileSizeLimitFailsWithItsReason) {
  TempDir dir;
  EXPECT_EQ(testing::RunChild("write-past-the-limit", {dir / "big", "4096", "10000"}), 0);
  EXPECT_EQ(testing::RunChild("write-past-the-limit", {dir / "small", "4096", "4096"}), 3);
}
#endif

// Names of entries in `dir` that are not regular files: a FIFO and a
// device; on Windows, which has no FIFOs in folders, the null device.
std::vector<std::string> NotRegularFiles(const TempDir& dir) {
#ifdef _WIN32
  (void)dir;
  return {"NUL"};
#else
  EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  return {dir / "fifo", "/dev/null"};
#endif
}

TEST(FileStream, ErrorTexts) {
  TempDir dir;
  EXPECT_EQ(MessageOf([&] { FileStream::Open(dir / "missing", OpenMode::kReadOnly); }),
            "Cannot open file " + (dir / "missing") + ": No such file or directory");
  EXPECT_EQ(MessageOf([&] { FileStream::Open(dir.path(), OpenMode::kReadOnly); }),
            "Cannot open file " + dir.path() + ": not a regular file");
  EXPECT_EQ(MessageOf([&] { FileStream::Create(dir / "no/such/file"); }),
            "Cannot create file " + (dir / "no/such/file") + ": No such file or directory");
  WriteFileText(dir / "short", "abc");
  auto in = FileStream::Open(dir / "short", OpenMode::kReadOnly);
  char buf[8];
  EXPECT_EQ(in.Read(buf, 8), 3u);  // a plain read stops at the end
  in.Seek(1);
  EXPECT_EQ(MessageOf([&] { in.ReadExact(buf, 3); }), "Stream read error: " + (dir / "short"));
}

TEST(FileStream, ExclusiveOpensConflictAndNeverTruncateAHeldFile) {
  TempDir dir;
  const std::string path = dir / "held.omf";
  WriteFileText(path, "precious");
  auto held = FileStream::Open(path, OpenMode::kReadOnly);
  const std::string in_use = ": the file is in use by another program";
  EXPECT_EQ(MessageOf([&] { FileStream::Open(path, OpenMode::kReadOnly); }), "Cannot open file " + path + in_use);
  EXPECT_EQ(MessageOf([&] { FileStream::Open(path, OpenMode::kReadWrite); }), "Cannot open file " + path + in_use);
  EXPECT_EQ(MessageOf([&] { FileStream::Create(path); }), "Cannot create file " + path + in_use);
  EXPECT_EQ(ReadFileText(path), "precious");

  // Another instance of the program is refused as well.
  EXPECT_EQ(testing::RunChild("open-for-writing", {path}), 7);

  held.Close();
  EXPECT_EQ(testing::RunChild("open-for-writing", {path}), 0);
  EXPECT_NO_THROW(FileStream::Open(path, OpenMode::kReadWrite));
}

TEST(FileStream, CreateReplacesTheOldContent) {
  TempDir dir;
  WriteFileText(dir / "dst", "a much longer old content");
  FileStream::Create(dir / "dst").Write("23456", 5);
  EXPECT_EQ(ReadFileText(dir / "dst"), "23456");
}

// Write-behind only starts the disk early: the file must hold exactly what
// was written, whether a write ends on a step, past it or well before it,
// also where earlier bytes are rewritten after their writeback began, and
// after the stream has been moved; and a stream whose writes are still
// being handed on can be closed or replaced at once.
TEST(FileStream, WriteBehindKeepsEveryByte) {
  const std::uint64_t steps[] = {0, 1, 4096, 100000, 1 << 20};
  for (const std::uint64_t step : steps) {
    SCOPED_TRACE("step " + std::to_string(step));
    TempDir dir;
    Bytes expected = PatternBytes(3 << 20, static_cast<std::uint32_t>(step));
    {
      auto first = FileStream::Create(dir / "f");
      first.SetWriteBehind(step);
      const Bytes half(expected.begin(), expected.begin() + expected.size() / 2);
      WriteInPieces(first, half, {1, 4095, 70001, 3, 1 << 20});
      FileStream out = std::move(first);
      const Bytes rest(expected.begin() + half.size(), expected.end());
      WriteInPieces(out, rest, {4096, 999, 2 << 20});
      const unsigned char word[4] = {0xD0, 0, 0x50, 0xFF};
      for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 20, expected.size() - 4}) {
        out.WriteAt(at, word, sizeof word);
        std::copy(std::begin(word), std::end(word), expected.begin() + static_cast<std::ptrdiff_t>(at));
      }
      out.Sync();
      out = FileStream::Create(dir / "g");  // ends the first file's write-behind
      out.SetWriteBehind(step);
      WriteInPieces(out, expected, {1 << 20});  // closed without a sync
    }
    EXPECT_TRUE(ReadFileBytes(dir / "f") == expected);
    EXPECT_TRUE(ReadFileBytes(dir / "g") == expected);
  }
}

// A gathered write puts every piece where a write of each in turn would,
// also with empty pieces, more pieces than one system call takes, pieces
// larger than a call writes at once, and at an offset into an existing
// file.
TEST(FileStream, WriteGatherAtPutsEveryPieceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"empty pieces among others", {0, 5, 0, 0, 7, 0}},
      {"more pieces than one call takes", std::vector<std::size_t>(3000, 7)},
      {"large pieces", {3 << 20, 1, (2 << 20) + 3}},
      {"nothing at all", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes old = PatternBytes(100, 9);
    WriteFileBytes(dir / "f", old);
    std::vector<Bytes> data;
    std::vector<FileStream::Piece> pieces;
    Bytes expected(old.begin(), old.begin() + 10);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      data.push_back(PatternBytes(c.sizes[i], static_cast<std::uint32_t>(i + 1)));
      expected.insert(expected.end(), data.back().begin(), data.back().end());
    }
    for (const Bytes& d : data) pieces.push_back({d.data(), d.size()});
    if (expected.size() < old.size()) expected.insert(expected.end(), old.begin() + expected.size(), old.end());
    {
      auto out = FileStream::Open(dir / "f", OpenMode::kReadWrite);
      out.WriteGatherAt(10, pieces.data(), pieces.size());
    }
    EXPECT_TRUE(ReadFileBytes(dir / "f") == expected);
  }
}

#ifndef _WIN32
// A child that reads a page of a mapping whose file was shortened, outside
// any guarded read: the fault must end it as it would without the
// program's handler (which the child has installed by a guarded read).
int TouchLostPage(const std::vector<std::string>& args) {
  auto file = FileStream::Open(args[0], OpenMode::kReadShared);
  MappedFile mapped = MappedFile::Map(file, file.Size());
  unsigned char word[8];
  mapped.ReadScattered(0, 8, 8, 1, word);
  if (::truncate(args[0].c_str(), 0) != 0) return 3;
  return *static_cast<const volatile unsigned char*>(mapped.At(1 << 20)) == 0 ? 4 : 5;
}
const bool kTouchLostPage = testing::RegisterChild("touch-lost-page", &TouchLostPage);

// A file shortened under its mapping: reading the lost bytes through the
// mapping, scattered or in a gathered write, fails as a read of the file
// would ("Stream read error: <file>"), the bytes still there read as before, and
// a fault outside those reads is left to the system.
TEST(MappedFile, ReadsOfAShortenedFileFailAsReadErrors) {
  TempDir dir;
  const Bytes bytes = PatternBytes(4 << 20, 3);
  WriteFileBytes(dir / "f", bytes);
  auto file = FileStream::Open(dir / "f", OpenMode::kReadShared);
  MappedFile mapped = MappedFile::Map(file, file.Size());
  ASSERT_TRUE(mapped);

  // Every 4096th word of 8 bytes, from byte 4.
  const std::size_t words = bytes.size() / 4096;
  Bytes got(words * 8);
  mapped.ReadScattered(4, 4096, 8, words, got.data());
  for (std::size_t i = 0; i < words; ++i) {
    ASSERT_TRUE(std::equal(got.begin() + i * 8, got.begin() + i * 8 + 8, bytes.begin() + i * 4096 + 4)) << i;
  }

  ASSERT_EQ(::truncate((dir / "f").c_str(), 1 << 20), 0);
  for (int again = 0; again < 2; ++again) {  // the second fault is caught as the first was
    EXPECT_EQ(MessageOf([&] { mapped.ReadScattered(0, 4096, 8, words, got.data()); }),
              "Stream read error: " + (dir / "f"));
  }
  mapped.ReadScattered(4096, 4096, 8, 4, got.data());  // below the new end
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8, bytes.begin() + 4096));

  auto out = FileStream::Create(dir / "out");
  const FileStream::Piece pieces[] = {{mapped.At(0), 4096}, {mapped.At(2 << 20), 4096}};
  // The file whose bytes are gone is named, not the one being written.
  EXPECT_EQ(MessageOf([&] { out.WriteGatherAt(0, pieces, 2, mapped.Path()); }), "Stream read error: " + (dir / "f"));

  WriteFileBytes(dir / "g", bytes);
  const int status = testing::RunChild("touch-lost-page", {dir / "g"});
  // Under AddressSanitizer its own handler reports the fault and aborts.
  EXPECT_TRUE(status == 128 + SIGBUS || status == 128 + SIGABRT || status == 1) << status;
}
#endif

// A replacing file is written behind in steps of 8 MiB: a replacement of
// several steps, its first bytes rewritten last, arrives whole, and nothing
// else is left in the folder.
TEST(ReplacingFile, CommitsEveryByteOfALargeReplacement) {
  TempDir dir;
  WriteFileText(dir / "target", "old content");
  Bytes expected = PatternBytes((20 << 20) + 5, 7);
  {
    ReplacingFile file(dir / "target");
    WriteInPieces(file.Stream(), expected, {(1 << 20) + 1, 512});
    const unsigned char word[4] = {1, 2, 3, 4};
    file.Stream().WriteAt(8, word, sizeof word);
    std::copy(std::begin(word), std::end(word), expected.begin() + 8);
    file.Commit();
  }
  EXPECT_TRUE(ReadFileBytes(dir / "target") == expected);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"target"});
}

TEST(BufferedWriter, KeepsOrderAcrossSmallAndLargePieces) {
  TempDir dir;
  auto out = FileStream::Create(dir / "w");
  BufferedWriter writer(out, 8);
  writer.Append("abc", 3);
  writer.Append("0123456789", 10);  // larger than the buffer: goes straight through
  writer.Append("xy", 2);
  writer.Flush();
  EXPECT_EQ(ReadFileText(dir / "w"), "abc0123456789xy");
}

// A whole file survives every failure on the way to the disk: the old file
// stays as it was and no temporary file is left.
TEST(ReplacingFile, TheOldFileSurvivesEveryFailure) {
  for (FaultSite site : {FaultSite::kWrite, FaultSite::kSync, FaultSite::kRename}) {
    TempDir dir;
    WriteFileText(dir / "result.log", "previous");
    testing::StepFault fault(site, "/result.log", 1);
    testing::InjectedFaults installed(fault);
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(dir / "result.log", std::string(100000, 'x')); }).find("No space left"),
              site == FaultSite::kRename ? std::string("Cannot create file " + (dir / "result.log") + ": ").size()
                                         : std::string("Stream write error: " + (dir / "result.log") + ": ").size());
    EXPECT_EQ(ReadFileText(dir / "result.log"), "previous");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"result.log"});
  }
}

struct Writer {
  const char* name;
  std::function<void(const std::string&)> write;
};
const Writer kWriters[] = {
    {"whole file", [](const std::string& p) { WriteWholeFile(p, "new"); }},
    {"created file", [](const std::string& p) { FileStream::Create(p).Write("new", 3); }},
    {"staged file",
     [](const std::string& p) {
       StagedFiles staged;
       FileStream file = staged.Create(p);
       file.Write("new", 3);
       staged.Close(file);
       staged.Commit();
     }},
};

// Another program reads the target for a moment (a virus scanner): on
// Windows, where a file open without shared deleting cannot be replaced,
// the move is tried again until it lets go.
TEST(ReplacingFile, ATargetReadForAMomentIsReplacedOnceItIsLetGo) {
  TempDir dir;
  WriteFileText(dir / "result.log", "old");
  std::ifstream reader(NativePath(dir / "result.log"), std::ios::binary);
  ASSERT_TRUE(reader);
  std::thread lets_go([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.close();
  });
  EXPECT_EQ(MessageOf([&] { WriteWholeFile(dir / "result.log", "new"); }), "<no error>");
  lets_go.join();
  EXPECT_EQ(ReadFileText(dir / "result.log"), "new");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"result.log"});
}

// Links at the name are replaced, never written through.
TEST(Outputs, LinksAreReplacedNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: Wine makes ones that its file calls do not show as links, and Windows needs a "
                  "privilege to make one";
#else
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    TempDir outside;
    WriteFileText(outside / "victim", "keep");
    WriteFileText(outside / "hard victim", "keep too");
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "linked").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "nothing").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::link((outside / "hard victim").c_str(), (dir / "hard").c_str()), 0);
    w.write(dir / "linked");
    w.write(dir / "dangling");
    w.write(dir / "hard");
    EXPECT_EQ(ReadFileText(outside / "victim"), "keep");
    EXPECT_EQ(ReadFileText(outside / "hard victim"), "keep too");
    EXPECT_EQ(Names(outside), (std::vector<std::string>{"hard victim", "victim"}));
    for (const char* name : {"linked", "dangling", "hard"}) {
      EXPECT_FALSE(std::filesystem::is_symlink(dir / name)) << name;
      EXPECT_EQ(ReadFileText(dir / name), "new") << name;
    }
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "hard"), 1u);
  }
#endif
}

// What is not a regular file is refused at once (a FIFO never blocks).
TEST(Outputs, WhatIsNotARegularFileIsRefused) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    for (const std::string& special : NotRegularFiles(dir)) {
      EXPECT_EQ(MessageOf([&] { w.write(special); }), "Cannot create file " + special + ": not a regular file");
    }
    std::filesystem::create_directory(dir / "folder");
    EXPECT_NE(MessageOf([&] { w.write(dir / "folder"); }).find("Cannot create file " + (dir / "folder") + ": "),
              std::string::npos);
  }
}

TEST(FileStream, OpensNeverBlockAndTakeOnlyRegularFiles) {
  TempDir dir;
  for (const std::string& special : NotRegularFiles(dir)) {
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite, OpenMode::kReadShared}) {
      EXPECT_EQ(MessageOf([&] { FileStream::Open(special, mode); }),
                "Cannot open file " + special + ": not a regular file");
    }
    LineList list;
    EXPECT_EQ(MessageOf([&] { list.LoadFromFile(special); }), "Cannot open file " + special + ": not a regular file");
  }
}

TEST(ReplacingFile, ANewNameMustBeFreeAndLeftoversAreRemoved) {
  TempDir dir;
  WriteFileText(dir / "c.omf.bak", "first");
  EXPECT_EQ(MessageOf([&] { ReplacingFile f(dir / "c.omf.bak", ReplacingFile::Placement::kCreateNew); }),
            "Cannot create file " + (dir / "c.omf.bak") + ": File exists");
  EXPECT_EQ(ReadFileText(dir / "c.omf.bak"), "first");
  {
    // The name is taken while the new file is written: Commit refuses.
    ReplacingFile late(dir / "late", ReplacingFile::Placement::kCreateNew);
    late.Stream().Write("mine", 4);
    WriteFileText(dir / "late", "theirs");
    EXPECT_NE(MessageOf([&] { late.Commit(); }).find("File exists"), std::string::npos);
  }
  EXPECT_EQ(ReadFileText(dir / "late"), "theirs");
  // A named temporary file a killed run left beside its target goes with
  // the next write of that target; others stay, and so does a name that
  // only begins like one.
  WriteFileText(dir / ".result.log.omf-tmp-abcdef0123", "half");
  WriteFileText(dir / ".result.log.omf-tmp-abcdef", "not ours");
  WriteFileText(dir / ".other.omf-tmp-abcdef0123", "another target's");
  WriteWholeFile(dir / "result.log", "whole");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{".other.omf-tmp-abcdef0123", ".result.log.omf-tmp-abcdef",
                                                  "c.omf.bak", "late", "result.log"}));
}

// The temporary files of this program are known by their exact pattern; a
// folder's leftovers are removed unless someone holds them, and nothing
// else is touched.
TEST(TempNames, OnlyThisProgramsLeftoversThatNobodyHoldsAreRemoved) {
  TempDir dir;
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {".0001.dat.omf-tmp-abcdefghij", true}, {".result.log.omf-tmp-0123456789", true},
      {"..omf-tmp-abcdefghij", false},  // no name before the marker
      {".x.omf-tmp-abcdefghi", false},        {".x.omf-tmp-abcdefghijk", false},
      {".x.omf-tmp-ABCDEFGHIJ", false},       {".x.omf-tmp-abcde-ghij", false},
      {"x.omf-tmp-abcdefghij", false},        {".omf-tmp-abcdefghij", false},
      {".x.omf-tmp.abcdefghij", false},       {".x.omf-temp-abcdefghij", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTempName(c.name), c.ours) << c.name;
    WriteFileText(dir / c.name, "left");
  }
  for (const std::string& target : {dir / "0001.dat", dir / std::string(250, 'n')}) {
    EXPECT_TRUE(IsTempName(FileNamePart(TempName(target)))) << target;
  }
  // One that a run still going on writes, and a folder with such a name.
  FileStream held = FileStream::Create(dir / ".held.omf-tmp-abcdefghij");
  std::filesystem::create_directory(NativePath(dir / ".dir.omf-tmp-abcdefghij"));
#ifndef _WIN32
  WriteFileText(dir / "target", "keep");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / ".link.omf-tmp-abcdefghij").c_str()), 0);
#endif

  std::vector<std::string> removed = RemoveLeftoverTempsIn(dir.path());
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> ours;
  for (const auto& c : cases) {
    if (c.ours) ours.push_back(c.name);
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(removed, ours);
  for (const auto& c : cases) EXPECT_EQ(testing::FileExists(dir / c.name), !c.ours) << c.name;
  EXPECT_TRUE(testing::FileExists(dir / ".held.omf-tmp-abcdefghij"));
  EXPECT_TRUE(std::filesystem::is_directory(NativePath(dir / ".dir.omf-tmp-abcdefghij")));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".link.omf-tmp-abcdefghij"));
  EXPECT_EQ(ReadFileText(dir / "target"), "keep");
#endif
  held.Close();
  EXPECT_EQ(RemoveLeftoverTempsIn(dir.path()), std::vector<std::string>{".held.omf-tmp-abcdefghij"});
}

// A staged file stays beside the file of its name until Commit, which
// flushes before it renames; whatever does not reach Commit leaves that
// file as it was and no temporary file behind.
TEST(StagedFiles, ATakenNameKeepsItsFileUntilTheNewOneIsOnTheDisk) {
  const auto write = [](StagedFiles& staged, const std::string& path, const std::string& text) {
    FileStream file = staged.Create(path);
    file.Write(text.data(), text.size());
    staged.Close(file);
  };
  const auto temps = [](const TempDir& dir) {
    std::vector<std::string> names = Names(dir);
    return std::count_if(names.begin(), names.end(), [](const std::string& n) { return IsTempName(n); });
  };
  TempDir dir;
  WriteFileText(dir / "a", "old");
  PendingFiles pending;
  {
    StagedFiles staged(&pending);
    write(staged, dir / "a", "new");
    write(staged, dir / "b", "free name");
    EXPECT_EQ(ReadFileText(dir / "a"), "old");
    EXPECT_EQ(ReadFileText(dir / "b"), "free name");  // written under its own name
    EXPECT_EQ(temps(dir), 1);
    staged.Commit();
    EXPECT_EQ(ReadFileText(dir / "a"), "new");
    EXPECT_EQ(staged.Replaced(), 1u);
    EXPECT_EQ(temps(dir), 0);

    // Withdrawn, discarded, or never committed: the name keeps its file.
    write(staged, dir / "a", "withdrawn");
    EXPECT_TRUE(staged.Withdraw(dir / "a"));
    write(staged, dir / "b", "discarded");
    staged.Discard(dir / "b");
    write(staged, dir / "c", "new name");
    EXPECT_FALSE(staged.Withdraw(dir / "c"));  // nothing was there: it stays
    staged.Discard(dir / "c");                 // removed
    write(staged, dir / "a", "dropped");
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadFileText(dir / "a"), "new");
  EXPECT_EQ(ReadFileText(dir / "b"), "free name");

  // A forced exit before Commit removes the staged file, not the old one.
  StagedFiles staged(&pending);
  write(staged, dir / "a", "half way");
  pending.RemoveAllFromDisk();
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadFileText(dir / "a"), "new");
}

// Every file of the batch is flushed before a staged one takes its name;
// when the flush fails, no name changes.
TEST(StagedFiles, NoNameChangesBeforeTheFlushAndNoneAfterAFailedOne) {
  struct Steps : FaultInjector {
    std::string fail_sync_of;  // fails the flush of this path
    std::vector<std::pair<FaultSite, std::string>> seen;
    int At(FaultSite site, const std::string& path) override {
      seen.emplace_back(site, path);
      return site == FaultSite::kSync && path == fail_sync_of ? EIO : 0;
    }
    // Whether `path` was flushed, itself or with its folder, before it was
    // renamed into place.
    bool FlushedBeforeRename(const std::string& path) const {
      bool flushed = false;
      for (const auto& [site, p] : seen) {
        if (site == FaultSite::kSync && (p == path || p == FolderPart(path))) flushed = true;
        if (site == FaultSite::kRename && p == path) return flushed;
      }
      return false;
    }
  };
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the flush fails" : "the flush succeeds");
    TempDir dir;
    WriteFileText(dir / "a", "old");
    Steps steps;
#ifdef _WIN32
    if (fails) steps.fail_sync_of = dir / "b";  // each file is flushed before it is closed
#else
    if (fails) steps.fail_sync_of = dir.path();  // the file system, once
#endif
    testing::InjectedFaults installed(steps);
    const std::string message = MessageOf([&] {
      StagedFiles staged;
      for (const char* name : {"a", "b"}) {
        FileStream file = staged.Create(dir / name);
        file.Write("new", 3);
        staged.Close(file);
      }
      staged.Commit();
    });
    if (fails) {
      EXPECT_EQ(message, "Stream write error: " + steps.fail_sync_of + ": " + SystemReason(EIO));
      EXPECT_EQ(ReadFileText(dir / "a"), "old");
    } else {
      EXPECT_EQ(message, "<no error>");
      EXPECT_TRUE(steps.FlushedBeforeRename(dir / "a"));
      EXPECT_EQ(ReadFileText(dir / "a"), "new");
    }
    std::vector<std::string> names = Names(dir);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return IsTempName(n); }), 0);
  }
}

// A file given to be reused is taken over only where it is a regular file
// with no other name: never written through a link to another file.
TEST(ReplacingFile, ReusesOnlyAFileWithNoOtherName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the file given to be reused";
#else
  TempDir dir;
  TempDir outside;
  WriteFileText(outside / "victim", "keep");
  WriteFileText(outside / "hard victim", "keep too");
  ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "linked").c_str()), 0);
  ASSERT_EQ(::link((outside / "hard victim").c_str(), (dir / "hard").c_str()), 0);
  std::filesystem::create_directory(dir / "folder");
  WriteFileText(dir / "old", "an old record, longer than the new file");
  const struct {
    const char* reuse;
    bool taken;
  } cases[] = {{"linked", false}, {"hard", false}, {"folder", false}, {"missing", false}, {"old", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reuse);
    {
      ReplacingFile f(dir / "new", ReplacingFile::Placement::kCreateNew, dir / c.reuse);
      EXPECT_EQ(f.Reused(), c.taken);
      f.Stream().WriteAt(0, "new", 3);
      f.Stream().Truncate(3);
      f.Commit();
    }
    EXPECT_EQ(ReadFileText(dir / "new"), "new");
    EXPECT_EQ(std::filesystem::exists(dir / c.reuse), !c.taken && std::string(c.reuse) != "missing");
    std::filesystem::remove(dir / "new");
  }
  EXPECT_EQ(ReadFileText(outside / "victim"), "keep");
  EXPECT_EQ(ReadFileText(outside / "hard victim"), "keep too");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked"));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder", "hard", "linked"}));
  // Not committed: the file taken over is gone, and no temporary file stays.
  WriteFileText(dir / "old", "another old record");
  { ReplacingFile f(dir / "new", ReplacingFile::Placement::kCreateNew, dir / "old"); }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder", "hard", "linked"}));
#endif
}

// The steps reach the file in order at their positions, however many
// buffers the ring has; a failing write is raised, and nothing after it
// is written.
TEST(StepWriter, WritesEveryStepAndRaisesAFailure) {
  TempDir dir;
  for (const std::size_t buffers : {2u, 3u}) {
    SCOPED_TRACE(std::to_string(buffers) + " buffers");
    const Bytes expected = PatternBytes(10 * 4096 + 100, static_cast<std::uint32_t>(buffers));
    {
      auto out = FileStream::Create(dir / "f");
      StepWriter steps(out, 4096, buffers);
      for (std::size_t at = 0; at < expected.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, expected.size() - at);
        std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(at), n, steps.Buffer().begin());
        steps.Submit(at, n);
      }
      steps.Finish();
    }
    EXPECT_TRUE(ReadFileBytes(dir / "f") == expected);
  }
  testing::StepFault fault(FaultSite::kWrite, "/g", 2);
  testing::InjectedFaults installed(fault);
  auto out = FileStream::Create(dir / "g");
  StepWriter steps(out, 4096, 2);
  const std::string message = MessageOf([&] {
    for (std::uint64_t at = 0; at < 8 * 4096; at += 4096) steps.Submit(at, 4096);
    steps.Finish();
  });
  EXPECT_EQ(message, "Stream write error: " + (dir / "g") + ": No space left on device");
  EXPECT_LE(std::filesystem::file_size(dir / "g"), 4096u);  // the first step only
}

// Jobs run in the order posted, one at a time, and what they did is seen
// once Wait returns; a job that raises stops the worker: the jobs after it
// do not run, and every later Post and Wait raises its failure.
TEST(SerialWorker, RunsJobsInOrderAndStopsAtAFailure) {
  std::vector<int> done;
  {
    SerialWorker worker(2);
    for (int i = 0; i < 100; ++i) worker.Post([&done, i] { done.push_back(i); });
    worker.Wait();
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(done, expected);
  }
  done.clear();
  SerialWorker worker(1);
  std::atomic<bool> go{false};
  worker.Post([&] {
    while (!go) std::this_thread::yield();
    throw Error("the second job");
  });
  worker.Post([&] { done.push_back(1); });  // waits behind the first
  go = true;
  EXPECT_EQ(MessageOf([&] { worker.Wait(); }), "the second job");
  EXPECT_EQ(MessageOf([&] { worker.Post([&] { done.push_back(2); }); }), "the second job");
  EXPECT_EQ(MessageOf([&] { worker.Wait(); }), "the second job");
  EXPECT_TRUE(done.empty());
}

// The steps handed out are the range's bytes in order, whatever the step
// and the ring; a file shorter than the range ends early,
// and a reader dropped midway stops.
TEST(StepReader, HandsOutTheRangeInOrderAndEndsAtTheFilesEnd) {
  TempDir dir;
  const Bytes bytes = PatternBytes(100000, 3);
  WriteFileBytes(dir / "f", bytes);
  const auto in = FileStream::Open(dir / "f", OpenMode::kReadOnly);
  const struct {
    std::uint64_t from, length;
    std::size_t step, buffers;
  } cases[] = {
      {0, 100000, 4096, 2},    {0, 100000, 100, 3}, {7, 99993, 65536, 2},
      {500, 1000, 1 << 20, 2}, {0, 0, 4096, 2},     {90000, 50000, 4096, 4},  // past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.length) + " in " + std::to_string(c.step));
    StepReader reader(in, c.from, c.length, c.step, c.buffers);
    Bytes got;
    for (auto piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
      ASSERT_LE(piece.size(), c.step);
      got.insert(got.end(), piece.begin(), piece.end());
    }
    const std::uint64_t end = std::min<std::uint64_t>(c.from + c.length, bytes.size());
    EXPECT_TRUE(got == Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(c.from),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    EXPECT_TRUE(reader.Next().empty());
  }
  StepReader dropped(in, 0, bytes.size(), 4096);
  EXPECT_EQ(dropped.Next().size(), 4096u);
}

// Names made from a long name stay within the limit on a name's length,
// are the same every time, and show where they come from; the temporary
// files of a target with such a name are made, and a killed run's are
// found and removed by the next write.
TEST(Paths, NamesMadeFromLongNamesStayWithinTheLimit) {
  TempDir dir;
  const std::string accented = "\xC3\xA9";  // "é": two bytes, never cut apart
  struct Case {
    std::string name;
    bool shortened;  // with "-journal"
  };
  const Case cases[] = {
      {"c.omf", false},
      {std::string(243, 'n') + ".omf", false},  // 255 with "-journal"
      {std::string(244, 'n') + ".omf", true},
      {std::string(251, 'n') + ".omf", true},
      {"x" +
           [&] {
             std::string s;
             for (int i = 0; i < 127; ++i) s += accented;
             return s;
           }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string target = dir / c.name;
    const std::string journal = CompanionPath(target, "-journal");
    EXPECT_EQ(journal, CompanionPath(target, "-journal"));
    const std::string journal_name = FileNamePart(journal);
    EXPECT_LE(journal_name.size(), kMaxNameLength);
    EXPECT_EQ(journal_name.substr(journal_name.size() - 8), "-journal");
    EXPECT_EQ(FolderPart(journal), dir.path());
    if (!c.shortened) {
      EXPECT_EQ(journal, target + "-journal");
      continue;
    }
    // The name's beginning, whole characters only, and the hash.
    const std::size_t keep = journal_name.find_last_of('~');
    ASSERT_NE(keep, std::string::npos);
    EXPECT_GE(keep, 200u);
    EXPECT_EQ(c.name.substr(0, keep), journal_name.substr(0, keep));
    EXPECT_NE(static_cast<unsigned char>(c.name[keep]) & 0xC0, 0x80);
    EXPECT_NE(CompanionPath(target + "x", "-journal"), journal);

    WriteFileText(target, "old");
    const std::string leftover = TempName(target);
    EXPECT_LE(FileNamePart(leftover).size(), kMaxNameLength);
    WriteFileText(leftover, "half");
    WriteWholeFile(target, "new");
    {
      ReplacingFile backup(CompanionPath(target, ".bak.1"), ReplacingFile::Placement::kCreateNew);
      backup.Stream().Write("old", 3);
      backup.Commit();
    }
    EXPECT_EQ(ReadFileText(target), "new");
    std::vector<std::string> expected = {c.name, FileNamePart(CompanionPath(target, ".bak.1"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected);
    std::filesystem::remove(NativePath(target));
    std::filesystem::remove(NativePath(CompanionPath(target, ".bak.1")));
  }
}

// Paths split at the native separator; on Windows "/" separates too and
// the file name follows the last "\", "/" or ":".
TEST(Paths, SplitJoinAndResolve) {
  struct Case {
    std::string path;
    std::string name;
    std::string folder;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\d\\a.omf", "a.omf", "C:\\d"},
      {"C:\\a.omf", "a.omf", "C:\\"},
      {"C:a.omf", "a.omf", "C:"},
      {"d/sub\\a.omf", "a.omf", "d/sub"},
      {"d\\sub/a.omf", "a.omf", "d\\sub"},
      {"\\a.omf", "a.omf", "\\"},
      {"a.omf", "a.omf", "."},
      {"d\\", "", "d"},
  };
  const std::vector<std::pair<std::string, std::string>> resolved = {
      {"a.dat", "C:\\out\\a.dat"}, {"x\\a.dat", "C:\\out\\x\\a.dat"},          {"D:\\a.dat", "D:\\a.dat"},
      {"\\a.dat", "C:\\a.dat"},    {"\\\\srv\\s\\a.dat", "\\\\srv\\s\\a.dat"}, {"", ""},
  };
  const std::string folder = "C:\\out";
#else
  const Case cases[] = {
      {"/d/a.omf", "a.omf", "/d"}, {"/a.omf", "a.omf", "/"},  {"d/sub/a.omf", "a.omf", "d/sub"},
      {"a.omf", "a.omf", "."},     {"d\\a:b", "d\\a:b", "."}, {"d/", "", "d"},
  };
  const std::vector<std::pair<std::string, std::string>> resolved = {
      {"a.dat", "/out/a.dat"}, {"x/a.dat", "/out/x/a.dat"}, {"/a.dat", "/a.dat"}, {"", ""}};
  const std::string folder = "/out";
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
  }
  for (const auto& [path, want] : resolved) EXPECT_EQ(ResolveAgainst(folder, path), want) << path;
  EXPECT_EQ(JoinPath("out", "a.dat"), "out" + std::string(1, kPathSeparator) + "a.dat");
}

TEST(InputFiles, AnOutputThatLeadsToAnInputIsRefused) {
  TempDir dir;
  WriteFileText(dir / "a.omf", "x");
  std::vector<std::string> names = {"a.omf", "hard.omf"};
  std::filesystem::create_hard_link(dir / "a.omf", dir / "hard.omf");
#ifndef _WIN32  // Windows: see Outputs.LinksAreReplacedNeverWrittenThrough
  std::filesystem::create_symlink(dir / "a.omf", dir / "link.omf");
  names.push_back("link.omf");
#endif
  InputFiles inputs;
  inputs.Add(dir / "a.omf");
  inputs.Add(dir / "missing.omf");  // nothing there: nothing to protect
  for (const std::string& name : names) {
    EXPECT_EQ(MessageOf([&] { inputs.CheckOutput(dir / name); }),
              "Cannot create file " + (dir / name) + ": it is one of this run's inputs");
  }
  EXPECT_EQ(MessageOf([&] { inputs.CheckOutput(dir / "b.omf"); }), "<no error>");

  // Many names checked at once, the folder listed once: the first name (in
  // the order given) that leads to an input is refused, names that are not
  // there pass, and a folder that cannot be listed is checked name by name.
  const std::string hard = "Cannot create file " + (dir / "hard.omf") + ": it is one of this run's inputs";
  EXPECT_EQ(MessageOf([&] { inputs.CheckOutputsIn(dir.path(), {"b.omf", "hard.omf", "a.omf"}); }), hard);
  EXPECT_EQ(MessageOf([&] { inputs.CheckOutputsIn(dir.path(), {"b.omf", "c.omf"}); }), "<no error>");
  EXPECT_EQ(MessageOf([&] { inputs.CheckOutputsIn(dir / "none", {"a.omf"}); }), "<no error>");
  EXPECT_EQ(MessageOf([&] { InputFiles().CheckOutputsIn(dir.path(), {"a.omf"}); }), "<no error>");
}

// Every path that reaches a file, through links and ".." too, resolves to
// one text, the file's own path: what a file kept beside it is found by.
TEST(FileSystem, RealPathIsOneTextForEveryPathToAFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  WriteFileText(dir / "a.omf", "x");
  std::string reason;
  const std::string real = RealPath(dir / "a.omf", reason);
  ASSERT_FALSE(real.empty()) << reason;
  std::vector<std::string> paths = {dir / "sub/../a.omf"};
#ifndef _WIN32  // Windows: see Outputs.LinksAreReplacedNeverWrittenThrough
  EXPECT_EQ(real, std::filesystem::canonical(dir / "a.omf").string());
  std::filesystem::create_symlink("a.omf", dir / "l.omf");
  std::filesystem::create_symlink("../l.omf", dir / "sub/l2.omf");  // a link to a link
  paths.push_back(dir / "l.omf");
  paths.push_back(dir / "sub/l2.omf");
#endif
  for (const std::string& path : paths) EXPECT_EQ(RealPath(path, reason), real) << path;
  reason.clear();
  EXPECT_EQ(RealPath(dir / "missing.omf", reason), "");
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
// POSIX descriptors, /dev/full and a pipe whose reader left; on Windows
// standard output is the C runtime's and the command-line tests cover it.
TEST(StandardOutput, KeepsOrderAndTellsAFailureFromAReaderThatLeft) {
  TempDir dir;
  {
    auto file = FileStream::Create(dir / "o");
    StandardOutput out(static_cast<int>(file.Native()));
    const Bytes big = PatternBytes(200 * 1024, 3);  // larger than a piece: goes straight through
    EXPECT_TRUE(out.Write("head "));
    EXPECT_TRUE(out.Write(big.data(), big.size()));
    EXPECT_TRUE(out.Write(" tail"));
    EXPECT_TRUE(out.Flush());
    EXPECT_EQ(out.Error(), 0);
    EXPECT_EQ(ReadFileText(dir / "o"), "head " + std::string(big.begin(), big.end()) + " tail");
  }

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  StandardOutput to_full(full);
  to_full.Write("x");
  EXPECT_FALSE(to_full.Flush());
  EXPECT_EQ(to_full.Error(), ENOSPC);
  EXPECT_FALSE(to_full.ReaderGone());
  EXPECT_FALSE(to_full.Write("y"));  // the failure sticks
  ::close(full);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  StandardOutput to_pipe(ends[1]);
  to_pipe.Write("x");
  EXPECT_FALSE(to_pipe.Flush());
  EXPECT_TRUE(to_pipe.ReaderGone());
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(ends[1]);
}
#else
// A pipe whose reader left: the C runtime reports the system's "the pipe
// is being closed" as EINVAL, which is still a reader that went away.
TEST(StandardOutput, TellsAPipeWhoseReaderLeft) {
  int ends[2];
  ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
  ::_close(ends[0]);
  StandardOutput to_pipe(ends[1]);
  to_pipe.Write("x");
  EXPECT_FALSE(to_pipe.Flush());
  EXPECT_NE(to_pipe.Error(), 0);
  EXPECT_TRUE(to_pipe.ReaderGone()) << "errno " << to_pipe.Error();
  ::_close(ends[1]);
}

// A target that another program keeps open without shared deleting cannot
// be replaced: once the retries are over, the message says that it is in
// use, not that access was denied.
TEST(ReplacingFile, ATargetHeldOpenIsInUse) {
  TempDir dir;
  WriteFileText(dir / "result.log", "old");
  HANDLE held = ::CreateFileW(NativePath(dir / "result.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(MessageOf([&] { WriteWholeFile(dir / "result.log", "new"); }),
            "Cannot create file " + (dir / "result.log") + ": " + kInUse);
  ::CloseHandle(held);
  EXPECT_EQ(ReadFileText(dir / "result.log"), "old");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"result.log"});
}
#endif

}  // namespace
}  // namespace omf

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  omf::Sha256 hash;
  for (const Case& c : cases) {
    EXPECT_EQ(omf::Sha256Hex(c.input.data(), c.input.size()), c.digest) << '"' << c.input << '"';
    // Final starts the hash over: one object serves every case.
    hash.Update(c.input.data(), c.input.size());
    EXPECT_EQ(omf::Sha256Hex(hash.Final()), c.digest) << '"' << c.input << '"';
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  // A million times "a" (a published digest), then several MiB of varied
  // bytes, each fed in odd pieces that straddle the 64-byte blocks, with
  // empty pieces among them.
  const std::string million(1000000, 'a');
  std::string varied(std::size_t{5} << 20 | 37, '\0');
  std::uint32_t x = 12345;
  for (char& c : varied) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const std::string whole_varied = omf::Sha256Hex(varied.data(), varied.size());
  struct Case {
    const std::string* input;
    std::string digest;
  };
  const Case cases[] = {
      {&million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {&varied, whole_varied},
  };
  for (const Case& c : cases) {
    omf::Sha256 hash;
    const std::size_t sizes[] = {0, 1, 63, 65, 0, 4093, 1 << 20, 7, 3 << 20, 129};
    std::size_t done = 0;
    for (std::size_t i = 0; done < c.input->size(); ++i) {
      const std::size_t n = std::min(sizes[i % std::size(sizes)], c.input->size() - done);
      hash.Update(c.input->data() + done, n);
      done += n;
    }
    EXPECT_EQ(omf::Sha256Hex(hash.Final()), c.digest);
  }
  // The whole buffer as one piece is not the digest of a part of it.
  EXPECT_NE(whole_varied, omf::Sha256Hex(varied.data(), varied.size() - 1));
}
