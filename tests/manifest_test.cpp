// Manifest lines and the interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "container/extract.h"
#include "manifest/directive.h"
#include "manifest/interpreter.h"
#include "manifest/item_lines.h"
#include "manifest/item_plan.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "support/container_builder.h"
#include "support/extract_all.h"
#include "support/temp_dir.h"

namespace omf::manifest {
namespace {

using testing::BuildContainer;
using testing::Bytes;
using testing::FileExists;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

TEST(LineListSplit, LineEndsAndNul) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Each CR, LF or CRLF ends one line, and a final line end adds no empty line. An LF followed by
  // a CR is two ends, so "a\n\rb" gives a, "", b. CR then CRLF gives the same. Leading and
  // trailing blanks and tabs stay in the line.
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
  // PrintToString escapes NUL and control bytes, so a failing case shows its text readably.
  for (const auto& c : cases) {
    EXPECT_EQ(LineList::SplitText(c.text), c.lines) << "text: " << ::testing::PrintToString(c.text);
  }
}

// SaveToFile puts CRLF after every line, the empty one and the last one included, so three lines
// give three CRLFs.
TEST(LineList, SaveEndsEveryLineWithCrLfAndLoadsBack) {
  TempDir dir;
  LineList list;
  list.Add("#Format: OMF");
  list.Add("");
  list.Add("NULL");
  list.SaveToFile(dir / "m.log");
  EXPECT_EQ(ReadFileText(dir / "m.log"), "#Format: OMF\r\n\r\nNULL\r\n");

  // The stale line shows that LoadFromFile replaces what the list held instead of appending to it.
  LineList back;
  back.Add("stale");
  back.LoadFromFile(dir / "m.log");
  EXPECT_EQ(back.Lines(), list.Lines());
}

// A NUL byte cuts the text, and its line is told; a byte-order mark at the
// start is no part of the first line.
TEST(LineList, LoadTellsTheLineOfANulAndDropsAByteOrderMark) {
  TempDir dir;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::int32_t nul_line;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, 0},
      {std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}, 2},
      {std::string("a\r\nb\r\n\0", 7), {"a", "b"}, 3},
      {std::string("a\r\0", 3), {"a"}, 2},
      {std::string("\0a", 2), {}, 1},
      {"\xEF\xBB\xBF#Format: OMF\r\nx\r\n", {"#Format: OMF", "x"}, 0},
      {"x\xEF\xBB\xBF\r\n", {"x\xEF\xBB\xBF"}, 0},  // only at the start
  };
  for (const auto& c : cases) {
    WriteFileText(dir / "m.log", c.text);
    LineList list;
    list.LoadFromFile(dir / "m.log");
    EXPECT_EQ(list.Lines(), c.lines) << ::testing::PrintToString(c.text);
    EXPECT_EQ(list.NulLine(), c.nul_line) << ::testing::PrintToString(c.text);
  }
}

TEST(LineList, IndexErrorsAndMissingFile) {
  // Only Error is caught; any other exception passes out of the test.
  const auto MessageOf = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  LineList list;
  list.Add("x");
  // The index is printed as given, negatives included, and Set checks its bounds as Get does.
  EXPECT_EQ(MessageOf([&] { list.Get(1); }), "List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { list.Set(5, "y"); }), "List index out of bounds (5)");
  EXPECT_EQ(MessageOf([&] { list.LoadFromFile("/nonexistent/x.log"); }),
            "Cannot open file /nonexistent/x.log: No such file or directory");
  EXPECT_EQ(list.Count(), 0);  // a failed load leaves the list empty
}

// An entry's line names its item file by the whole path, or by its name
// alone; entries without a file are NULL either way.
TEST(ItemLines, WholePathsOrBareNames) {
  // JoinPath uses the native separator, so the whole-path expectation holds on every platform.
  const std::string file = JoinPath(JoinPath("x", "out"), "001A.dat");
  // The helper leaves the path empty for outcomes without a file, so those rows check the NULL
  // text on an entry that has no path.
  const auto entry = [&](container::EntryOutcome outcome, bool has_file) {
    container::ExtractedEntry e;
    e.outcome = outcome;
    if (has_file) e.path = file;
    return e;
  };
  const struct {
    container::ExtractedEntry entry;
    std::string whole, bare;
  } cases[] = {
      {entry(container::EntryOutcome::kWritten, true), file, "001A.dat"},
      {entry(container::EntryOutcome::kShared, true), file, "001A.dat"},
      {entry(container::EntryOutcome::kNoData, false), "NULL", "NULL"},
      {entry(container::EntryOutcome::kLeftOut, false), "NULL", "NULL"},
  };
  // The default form gives the whole path and kBareNames only the name part; both give NULL where
  // there is no file.
  for (const auto& c : cases) {
    EXPECT_EQ(ItemLine(c.entry), c.whole);
    EXPECT_EQ(ItemLine(c.entry, ItemPaths::kBareNames), c.bare);
  }
}

// Item files missing where their lines lead, but lying beside the
// manifest, are found; the advice depends on how the line names them.
TEST(ItemLines, FilesBesideAMovedManifestAreFound) {
  TempDir dir;
  std::filesystem::create_directory(dir / "moved");
  WriteFileBytes(dir / "moved/0001.dat", PatternBytes(10, 1));
  const std::string manifest = dir / "moved/result.log";
  // Each plan keeps its first entry and points its second at `path`, with `line` as the text the
  // manifest held. The tests vary `line` to show the advice depends on whether the file was named
  // relatively or by a whole path.
  const auto plan_of = [](const std::string& path, const std::string& line) {
    return container::Plan{container::EntryPlan::Keep(), container::EntryPlan::File(path, line)};
  };
  // A relative line, resolved against another folder: -o with the manifest's.
  auto found = FindItemFilesBeside(plan_of(dir / "0001.dat", "0001.dat"), manifest);
  // `missing` reports where the line led, not the file found beside the manifest.
  EXPECT_EQ(found.missing, dir / "0001.dat");
  EXPECT_NE(found.advice.find("give that folder as the output folder (omf replay -o " + (dir / "moved") + ")"),
            std::string::npos)
      << found.advice;
  // A whole path: -o changes nothing.
  found = FindItemFilesBeside(plan_of(dir / "old/0001.dat", dir / "old/0001.dat"), manifest);
  EXPECT_NE(found.advice.find("by whole paths"), std::string::npos) << found.advice;
  // Nothing where the file exists, where nothing lies beside, or without a manifest.
  EXPECT_FALSE(FindItemFilesBeside(plan_of(dir / "moved/0001.dat", "0001.dat"), manifest).Found());
  EXPECT_FALSE(FindItemFilesBeside(plan_of(dir / "0002.dat", "0002.dat"), manifest).Found());
  EXPECT_FALSE(FindItemFilesBeside(plan_of(dir / "0001.dat", "0001.dat"), "").Found());
}

TEST(Directive, LinesAndWhatTheyGive) {
  struct Case {
    std::string line;
    Directive directive;
    std::string argument;   // for directives
    ManifestFormat format;  // for "#Format:" lines
  };
  // Keywords match case-sensitively and must be followed by a space or the line's end. So
  // "#Format:OMF" and "#format: OMF" are no directive, while a bare "#Format:" is one with an
  // empty argument. "#Target" takes no colon, so "#Target:" and "#Target2" are refused.
  const Case cases[] = {
      {"#Format: OMF", Directive::kFormat, "OMF", kFormatInPlace},
      {"#Format: EOMF", Directive::kFormat, "EOMF", kFormatRebuild},
      {"#Format: eomf", Directive::kFormat, "eomf", kFormatUnknown},
      {"#Format: XYZ", Directive::kFormat, "XYZ", kFormatUnknown},
      {"#Format:", Directive::kFormat, "", kFormatUnknown},
      {"#Format: ", Directive::kFormat, "", kFormatUnknown},
      {"#Format: OMF and more words", Directive::kFormat, "OMF and more words", kFormatInPlace},
      {"#Format:  OMF", Directive::kFormat, " OMF", kFormatInPlace},
      {"#Format:OMF", Directive::kNone},
      {"#format: OMF", Directive::kNone},
      {"#Source: C:/a b/c.omf", Directive::kSource, "C:/a b/c.omf"},
      {"#Source:  lead.omf", Directive::kSource, " lead.omf"},
      {"   #Source: x.omf", Directive::kSource, "e: x.omf"},  // the cut counts from the line's start
      {"\t#Source:\tx.omf", Directive::kSource, "\tx.omf"},
      {"#Target whatever", Directive::kTarget, "whatever"},
      {"#Target", Directive::kTarget, ""},
      {"#Target:", Directive::kNone},
      {"#Target2 x", Directive::kNone},
      {"", Directive::kNone},
      {"   ", Directive::kNone},
      {"NULL", Directive::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectiveOf(c.line), c.directive) << c.line;
    // A kNone line has no argument to check.
    if (c.directive == Directive::kNone) continue;
    // The argument is cut a fixed count of characters from the line's start: the keyword plus one
    // separator. "#Source: " is nine characters, so "   #Source: x.omf" loses "   #Sourc" and
    // leaves "e: x.omf". A second space after the colon stays in the argument.
    EXPECT_EQ(ArgumentOf(c.line, c.directive), c.argument) << c.line;
    if (c.directive == Directive::kFormat) {
      // LookupFormat is case-sensitive ("eomf" is unknown). A leading space or words after the
      // name still give OMF, as the " OMF" and "OMF and more words" rows show.
      EXPECT_EQ(LookupFormat(ArgumentOf(c.line, c.directive)), c.format) << c.line;
    }
  }
  // Four hundred characters after the keyword come back whole; the argument has no length limit.
  const std::string long_token = "#Source: " + std::string(400, 'p');
  EXPECT_EQ(ArgumentOf(long_token, Directive::kSource).size(), 400u);  // taken whole
}

// Host records each callback so tests can compare what the interpreter reported.
struct Host : InterpreterHost {
  std::vector<int> totals;
  int lines_done = 0;
  std::vector<std::string> messages;
  std::vector<std::string> sources;
  void SetCurrentMessage(const std::string& t) override {
    // A message equal to the last recorded one is not added again, so a repeated message appears
    // once.
    if (messages.empty() || messages.back() != t) messages.push_back(t);
  }
  void SetTotalPosition(int p) override { totals.push_back(p); }
  void LineDone() override { ++lines_done; }
  // Each started source is recorded as its route's format name, a space and the path, for example
  // "EOMF " plus the path.
  void SourceStarted(const std::string& path, ManifestFormat route) override {
    sources.push_back(std::string(FormatName(route)) + " " + path);
  }
  std::vector<std::string> warnings;
  void Warning(const std::string& m) override { warnings.push_back(m); }
};

// Interpret writes the text to m.log in a fresh temporary folder and interprets it with dir_/out
// as the output folder. state_ keeps what earlier calls in the same test left, while tests reset
// host_ themselves.
class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "out"); }
  std::string Manifest(const std::string& text) {
    WriteFileText(dir_ / "m.log", text);
    return dir_ / "m.log";
  }
  InterpretResult Interpret(const std::string& text) {
    return InterpretManifest(Manifest(text), dir_ / "out", state_, host_);
  }
  TempDir dir_;
  InterpreterState state_;
  Host host_;
};

TEST_F(Interpreter, OrdinaryLinesMoveTotalAndProgress) {
  Interpret("a\r\nb\r\nc\r\nd\r\ne\r\n");
  // Five lines give a 0 at the start and then one total per line: its index times 100 over the
  // last index, 4, which makes 0, 25, 50, 75, 100.
  EXPECT_EQ(host_.totals, (std::vector<int>{0, 0, 25, 50, 75, 100}));
  EXPECT_EQ(host_.lines_done, 5);
  EXPECT_EQ(host_.messages, std::vector<std::string>{"Processing m.log..."});

  host_ = Host{};
  Interpret("");
  EXPECT_EQ(host_.lines_done, 0);
  // An empty manifest reports only the starting 0.
  EXPECT_EQ(host_.totals, std::vector<int>{0});
  host_ = Host{};
  // With one line the last index is 0, yet the run finishes and counts the line.
  Interpret("only line");  // no division by zero
  EXPECT_EQ(host_.lines_done, 1);
}

TEST_F(Interpreter, MissingSourcePassesOverAndItsLinesAreOrdinary) {
  const std::string missing = dir_ / "missing.omf";
  Interpret("#Format: OMF\n#Source: " + missing + "\n#Format: EOMF\nNULL\n");
  EXPECT_TRUE(host_.sources.empty());
  // All four lines count as done: the directives and the passed-over NULL alike.
  EXPECT_EQ(host_.lines_done, 4);
  // The format in force ends as the last "#Format:" line's, EOMF, although no source used it.
  EXPECT_EQ(state_.format, kFormatRebuild);
  // Directive lines now hold their arguments.
  EXPECT_EQ(state_.script_lines.Lines(), (std::vector<std::string>{"OMF", missing, "EOMF", "NULL"}));
}

TEST_F(Interpreter, SourceIsOpenedForWritingWhateverTheFormat) {
  // A folder matches but cannot be opened: the run stops, even with no
  // "#Format:" line before it.
  std::filesystem::create_directories(dir_ / "folder.omf");
  try {
    Interpret("#Source: " + (dir_ / "folder.omf") + "\n");
    ADD_FAILURE();
  } catch (const Error& e) {
    // The message carries the system's reason for refusing the folder.
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir_ / "folder.omf") + ": Is a directory");
  }
  // With an unknown format a valid container is opened and released, no handler runs.
  BuildContainer({{1, 2, PatternBytes(10, 1)}}).image.WriteTo(dir_ / "c.omf");
  // With no "#Format:" line the format is unknown, so SourceStarted is never called.
  Interpret("#Source: " + (dir_ / "c.omf") + "\nNULL\n");
  EXPECT_TRUE(host_.sources.empty());
  // FileStream opens are exclusive, so this read-write open succeeds only if the interpreter
  // closed c.omf.
  EXPECT_NO_THROW(FileStream::Open(dir_ / "c.omf", OpenMode::kReadWrite));  // released
}

TEST_F(Interpreter, TheLineAfterTheItemLinesIsInterpreted) {
  // Hand-made: the rebuild's "#Format:" directly follows the in-place
  // source's item lines, then a second source directly follows the first
  // rebuild's item lines. Every source must be handled with its own route.
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(dir_ / "a.omf");
  BuildContainer({{2, 2, PatternBytes(100, 2)}}).image.WriteTo(dir_ / "b.omf");
  BuildContainer({{3, 2, PatternBytes(100, 3)}}).image.WriteTo(dir_ / "c.omf");
  WriteFileBytes(dir_ / "new.dat", PatternBytes(40, 9));
  // a.omf holds one entry, so exactly one item line, new.dat, follows its "#Source:". The next
  // line, "#Format: EOMF", must be read as a directive, not as an item. Likewise b.omf's single
  // NULL is followed directly by c.omf's "#Source:".
  const auto r =
      Interpret("#Format: OMF\n#Source: " + (dir_ / "a.omf") + "\n" + (dir_ / "new.dat") +
                "\n#Format: EOMF\n#Source: " + (dir_ / "b.omf") + "\nNULL\n#Source: " + (dir_ / "c.omf") + "\nNULL\n");
  EXPECT_EQ(host_.sources, (std::vector<std::string>{"OMF " + (dir_ / "a.omf"), "EOMF " + (dir_ / "b.omf"),
                                                     "EOMF " + (dir_ / "c.omf")}));
  // `replaced` counts the in-place source and `rebuilt` the two EOMF ones, which are written under
  // their own file names in the output folder.
  EXPECT_EQ(r.replaced, 1u);
  EXPECT_EQ(r.rebuilt, 2u);
  EXPECT_TRUE(FileExists(dir_ / "out/b.omf"));
  EXPECT_TRUE(FileExists(dir_ / "out/c.omf"));
  // source_path holds the last source started.
  EXPECT_EQ(state_.source_path, dir_ / "c.omf");
}

TEST_F(Interpreter, AHandlerErrorReleasesTheSource) {
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(dir_ / "a.omf");
  EXPECT_THROW(Interpret("#Format: OMF\n#Source: " + (dir_ / "a.omf") + "\n" + (dir_ / "nope.dat") + "\n"), Error);
  // The run threw for the missing item file, and the source can still be opened read-write, so
  // that error path closed it.
  EXPECT_NO_THROW(FileStream::Open(dir_ / "a.omf", OpenMode::kReadWrite));
}

// The folder grows by 60-character names until its path passes 300 characters.
TEST_F(Interpreter, LongSourcePathsAreTakenWhole) {
  std::string folder = dir_.path();
  while (folder.size() < 300) folder += testing::Native("/") + std::string(60, 'd');
  std::filesystem::create_directories(folder);
  const std::string source = folder + testing::Native("/a.omf");
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(source);
  WriteFileBytes(dir_ / "new.dat", PatternBytes(40, 9));
  Interpret("#Format: OMF\n#Source: " + source + "\n" + (dir_ / "new.dat") + "\n");
  // One SourceStarted call shows the long path was found whole.
  EXPECT_EQ(host_.sources.size(), 1u);
}

// What a replay passes over is said, and counted as a warning.
TEST_F(Interpreter, WhatIsPassedOverIsSaid) {
  // c.omf holds two entries, so each case gives two item lines after its "#Source:". The EOMF rows
  // give entry 0 a missing file or NULL, and entry 1 a NULL or an empty line.
  BuildContainer({{1, 2, PatternBytes(10, 1)}, {2, 2, PatternBytes(10, 2)}}).image.WriteTo(dir_ / "c.omf");
  const std::string c = dir_ / "c.omf";
  const std::string missing = dir_ / "missing.omf";
  WriteFileBytes(dir_ / "0001.dat", PatternBytes(10, 7));
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"a source that does not exist",
       "#Format: OMF\n#Source: " + missing + "\nNULL\n",
       {"Source container " + missing + " does not exist; its item lines are passed over"}},
      {"a source while the format is not a replay format",
       "#Format: XYZ\n#Source: " + c + "\nNULL\nNULL\n",
       {"Source container " + c +
        " is passed over: the format in force is not OMF or EOMF, and its lines are read as ordinary lines"}},
      {"an EOMF line naming a missing file",
       "#Format: EOMF\n#Source: " + c + "\n" + (dir_ / "gone.dat") + "\nNULL\n",
       {"Item file " + (dir_ / "gone.dat") + " does not exist; entry 0 (id 0001) keeps its data"}},
      {"NULL and empty EOMF lines keep their items silently", "#Format: EOMF\n#Source: " + c + "\nNULL\n\n", {}},
      {"an OMF line of a type 2 item whose file was edited",
       "#Format: OMF\n#Source: " + c + "\n" + (dir_ / "0001.dat") + "\nNULL\n",
       {"0001.dat was edited, but items of type 2 go back only through a rebuild: change #Format to EOMF"}},
      {"a manifest without a source",
       "#Format: OMF\nNULL\n",
       {"Manifest " + (dir_ / "m.log") + " holds no #Source: line; nothing in it was replayed"}},
  };
  // host_ is reset for each case so warnings of earlier cases do not mix in, while state_ carries
  // over.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    host_ = Host{};
    const auto r = Interpret(k.text);
    EXPECT_EQ(host_.warnings, k.warnings);
    // r.warnings counts the same messages the host received.
    EXPECT_EQ(r.warnings, k.warnings.size());
  }
}

// A NUL byte would end the text early and leave the lines after it
// unreplayed: the manifest is refused whole, naming the line. A byte-order
// mark before the first line is not part of it.
TEST_F(Interpreter, ANulByteRefusesTheManifestAndAByteOrderMarkIsDropped) {
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(dir_ / "a.omf");
  BuildContainer({{2, 25, PatternBytes(100, 2)}}).image.WriteTo(dir_ / "b.omf");
  const Bytes a = ReadFileBytes(dir_ / "a.omf");
  WriteFileBytes(dir_ / "new.dat", PatternBytes(40, 9));
  const std::string text = "#Format: OMF\r\n#Source: " + (dir_ / "a.omf") + "\r\n" + (dir_ / "new.dat") +
                           "\r\n#Format: OMF\r\n#Source: " + (dir_ / "b.omf") + "\r\n" + std::string(1, '\0') +
                           (dir_ / "new.dat") + "\r\n";
  try {
    Interpret(text);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Manifest " + (dir_ / "m.log") + " holds a NUL byte on line 6; nothing in it was replayed");
  }
  // The refusal comes before any source starts, so a.omf stays byte for byte as it was, though its
  // lines precede the NUL.
  EXPECT_TRUE(host_.sources.empty());
  EXPECT_EQ(ReadFileBytes(dir_ / "a.omf"), a);

  // The same a.omf is replayed with a byte-order mark before the first line, and "#Format: OMF" is
  // still recognised.
  const auto r =
      Interpret("\xEF\xBB\xBF#Format: OMF\r\n#Source: " + (dir_ / "a.omf") + "\r\n" + (dir_ / "new.dat") + "\r\n");
  EXPECT_EQ(r.replaced, 1u);
  EXPECT_EQ(r.warnings, 0u);
}

// Relative sources and item files are taken from the output folder; the
// process's current directory plays no part.
TEST_F(Interpreter, RelativePathsResolveAgainstTheOutputFolder) {
  // Both files lie only under out/, and the manifest names them by bare names.
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(dir_ / "out/c.omf");
  WriteFileBytes(dir_ / "out/new.dat", PatternBytes(60, 7));
  const auto r = Interpret("#Format: OMF\n#Source: c.omf\nnew.dat\n");
  EXPECT_EQ(r.replaced, 1u);
  // Extracting the replaced container yields new.dat's 60 bytes in place of the original 100.
  EXPECT_EQ(testing::ExtractAll(dir_ / "out/c.omf", dir_ / "x"), std::vector<Bytes>{PatternBytes(60, 7)});
}

// Two sources of one file name would rebuild into the same target: the
// second is refused, and the first result stays.
TEST_F(Interpreter, ASecondRebuildIntoTheSameTargetIsRefused) {
  // Two folders each hold a container named c.omf, so both rebuilds aim at out/c.omf.
  std::filesystem::create_directories(dir_ / "a");
  std::filesystem::create_directories(dir_ / "b");
  BuildContainer({{1, 2, PatternBytes(10, 1)}}).image.WriteTo(dir_ / "a/c.omf");
  BuildContainer({{1, 2, PatternBytes(20, 2)}}).image.WriteTo(dir_ / "b/c.omf");
  // The refusal is checked with a ReplaySession handed to the interpreter through the options.
  container::ReplaySession session;
  container::ReplayOptions options;
  options.session = &session;
  try {
    InterpretManifest(Manifest("#Format: EOMF\n#Source: " + (dir_ / "a/c.omf") +
                               "\nNULL\n#Format: EOMF\n#Source: " + (dir_ / "b/c.omf") + "\nNULL\n"),
                      dir_ / "out", state_, host_, options);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file " + (dir_ / "out/c.omf") + ": another container of this run was rebuilt into it");
  }
  // out/c.omf still holds the first source's single 10-byte item, not the second's 20 bytes.
  EXPECT_EQ(testing::ExtractAll(dir_ / "out/c.omf", dir_ / "x"), std::vector<Bytes>{PatternBytes(10, 1)});
}

}  // namespace
}  // namespace omf::manifest
