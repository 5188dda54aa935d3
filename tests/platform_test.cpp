// Streams, exclusive opens, write-behind, replacing files and line lists.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/buffered_writer.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/line_list.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"
#include "platform/standard_output.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf {
namespace {

using testing::Bytes;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TempDir;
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

std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(LineListSplit, LineEndsAndNul) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // NUL ends the text
      {std::string("\0abc", 4), {}},
      {"  lead\tand trail  \n", {"  lead\tand trail  "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineList::SplitText(c.text), c.lines) << "text: " << ::testing::PrintToString(c.text);
  }
}

TEST(LineList, SaveEndsEveryLineWithCrLfAndLoadsBack) {
  TempDir dir;
  LineList list;
  list.Add("#Format: OMF");
  list.Add("");
  list.Add("NULL");
  list.SaveToFile(dir / "m.log");
  EXPECT_EQ(ReadFileText(dir / "m.log"), "#Format: OMF\r\n\r\nNULL\r\n");

  LineList back;
  back.Add("stale");
  back.LoadFromFile(dir / "m.log");
  EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(LineList, IndexErrorsAndMissingFile) {
  LineList list;
  list.Add("x");
  EXPECT_EQ(MessageOf([&] { list.Get(1); }), "List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { list.Set(5, "y"); }), "List index out of bounds (5)");
  EXPECT_EQ(MessageOf([&] { list.LoadFromFile("/nonexistent/x.log"); }),
            "Cannot open file /nonexistent/x.log: No such file or directory");
  EXPECT_EQ(list.Count(), 0);  // a failed load leaves the list empty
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
  EXPECT_EQ(MessageOf([&] { in.ReadExact(buf, 3); }), "Stream read error");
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
  pid_t child = ::fork();
  if (child == 0) {
    try {
      FileStream::Open(path, OpenMode::kReadWrite);
      ::_exit(0);
    } catch (const Error&) {
      ::_exit(7);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);

  held.Close();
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
// after the stream has been moved.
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
    }
    EXPECT_TRUE(ReadFileBytes(dir / "f") == expected);
  }
}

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
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"target"});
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

// Names in the folder, sorted.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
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
                                         : std::string("Stream write error: ").size());
    EXPECT_EQ(ReadFileText(dir / "result.log"), "previous");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"result.log"});
  }
}

// Links at the name are replaced, never written through, and what is not a
// regular file is refused at once (a FIFO never blocks).
TEST(Outputs, LinksAreReplacedAndOtherKindsRefused) {
  struct Writer {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  const Writer writers[] = {
      {"whole file", [](const std::string& p) { WriteWholeFile(p, "new"); }},
      {"created file", [](const std::string& p) { FileStream::Create(p).Write("new", 3); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    TempDir outside;
    WriteFileText(outside / "victim", "keep");
    ::symlink((outside / "victim").c_str(), (dir / "linked").c_str());
    ::symlink((outside / "nothing").c_str(), (dir / "dangling").c_str());
    w.write(dir / "linked");
    w.write(dir / "dangling");
    EXPECT_EQ(ReadFileText(outside / "victim"), "keep");
    EXPECT_EQ(Names(outside), std::vector<std::string>{"victim"});
    for (const char* name : {"linked", "dangling"}) {
      EXPECT_FALSE(std::filesystem::is_symlink(dir / name)) << name;
      EXPECT_EQ(ReadFileText(dir / name), "new") << name;
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(MessageOf([&] { w.write(dir / "fifo"); }), "Cannot create file " + (dir / "fifo") + ": not a regular file");
    EXPECT_NE(MessageOf([&] { w.write(dir / "folder"); }).find("Cannot create file " + (dir / "folder") + ": "),
              std::string::npos);
  }
}

TEST(FileStream, OpensNeverBlockAndTakeOnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite, OpenMode::kReadShared}) {
    EXPECT_EQ(MessageOf([&] { FileStream::Open(dir / "fifo", mode); }),
              "Cannot open file " + (dir / "fifo") + ": not a regular file");
  }
  LineList list;
  EXPECT_EQ(MessageOf([&] { list.LoadFromFile(dir / "fifo"); }),
            "Cannot open file " + (dir / "fifo") + ": not a regular file");
  EXPECT_EQ(MessageOf([&] { FileStream::Open("/dev/null", OpenMode::kReadOnly); }),
            "Cannot open file /dev/null: not a regular file");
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
  // the next write of that target; others stay.
  WriteFileText(dir / ".result.log.omf-tmp-abcdef", "half");
  WriteFileText(dir / ".other.omf-tmp-abcdef", "not ours");
  WriteWholeFile(dir / "result.log", "whole");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{".other.omf-tmp-abcdef", "c.omf.bak", "late", "result.log"}));
}

TEST(InputFiles, AnOutputThatLeadsToAnInputIsRefused) {
  TempDir dir;
  WriteFileText(dir / "a.omf", "x");
  ::symlink((dir / "a.omf").c_str(), (dir / "link.omf").c_str());
  ::link((dir / "a.omf").c_str(), (dir / "hard.omf").c_str());
  InputFiles inputs;
  inputs.Add(dir / "a.omf");
  inputs.Add(dir / "missing.omf");  // nothing there: nothing to protect
  for (const char* name : {"a.omf", "link.omf", "hard.omf"}) {
    EXPECT_EQ(MessageOf([&] { inputs.CheckOutput(dir / name); }),
              "Cannot create file " + (dir / name) + ": it is one of this run's inputs");
  }
  EXPECT_EQ(MessageOf([&] { inputs.CheckOutput(dir / "b.omf"); }), "<no error>");
}

TEST(StandardOutput, KeepsOrderAndTellsAFailureFromAReaderThatLeft) {
  TempDir dir;
  {
    auto file = FileStream::Create(dir / "o");
    StandardOutput out(file.Descriptor());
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
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  StandardOutput to_pipe(ends[1]);
  to_pipe.Write("x");
  EXPECT_FALSE(to_pipe.Flush());
  EXPECT_TRUE(to_pipe.ReaderGone());
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(ends[1]);
}

}  // namespace
}  // namespace omf
