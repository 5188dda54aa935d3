// The processing run: manifest lines, result.log, dispatch by input kind,
// Total positions, keep-going and stop. The item browser's logic below the
// window: its table, preview, replacement decisions and selected
// extraction; and the window's command line.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/browser_table.h"
#include "app/container_diff.h"
#include "app/manifest_status.h"
#include "app/preview_pages.h"
#include "app/preview_text.h"
#include "app/processing_run.h"
#include "app/replace_decision.h"
#include "app/replay_undo.h"
#include "app/selected_extraction.h"
#include "app/startup_arguments.h"
#include "container/replace_in_place.h"
#include "container/run_reader.h"
#include "platform/byte_size.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/container_builder.h"
#include "support/extract_all.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::app {
namespace {

using container::ItemKind;
using testing::BuildContainer;
using testing::Bytes;
using testing::FileExists;
using testing::PatternBytes;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

struct Recorder : RunListener {
  std::vector<std::string> events;
  std::vector<int> totals;
  std::size_t stop_after_inputs = SIZE_MAX;
  std::size_t inputs_done = 0;
  void InputStarted(std::size_t i, std::size_t n, const std::string&) override {
    events.push_back("start " + std::to_string(i) + "/" + std::to_string(n));
  }
  void InputDone(std::size_t) override { ++inputs_done; }
  void InputFailed(const std::string&, const std::string&) override { events.push_back("failed"); }
  void SetTotalPosition(int p) override { totals.push_back(p); }
  bool StopRequested() override { return inputs_done >= stop_after_inputs; }
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildContainer({{1, 25, PatternBytes(10, 1)}, {2, 19, {}}, {0x1A, 2, PatternBytes(20, 2)}})
        .image.WriteTo(dir_ / "a.omf");
    BuildContainer({{3, 2, PatternBytes(5, 3)}}).image.WriteTo(dir_ / "b.omf");
    auto bad = BuildContainer({{4, 2, PatternBytes(5, 3)}});
    bad.image.Put32(4, 12);  // BlockSize below the minimum
    bad.image.WriteTo(dir_ / "bad.omf");
    ctx_.output_folder = dir_.path();
  }
  std::string P(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
  RunContext ctx_;
  Recorder rec_;
};

TEST_F(RunTest, ContainerRunWritesResultLog) {
  ctx_.manifest.Add("left over from an earlier run");
  auto r = ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_EQ(r.done, 2u);
  EXPECT_TRUE(r.saved_manifest);
  EXPECT_EQ(ReadFileText(P("result.log")),
            "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n" + P("0001.dat") + "\r\nNULL\r\n" + P("001A.dat") +
                "\r\n#Format: OMF\r\n#Source: " + P("b.omf") + "\r\n" + P("0003.dat") + "\r\n");
  EXPECT_EQ(rec_.events, (std::vector<std::string>{"start 0/2", "start 1/2"}));
}

TEST_F(RunTest, TotalMovesByInputAndNeverShowsHundred) {
  ProcessInputs(InputKind::kContainers, {P("b.omf"), P("b.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_EQ(rec_.totals, (std::vector<int>{0, 0, 33, 66}));
}

// A failing container ends the run; result.log lists the containers
// completed before it.
TEST_F(RunTest, AnErrorEndsTheRunAndResultLogListsWhatWasCompleted) {
  try {
    ProcessInputs(InputKind::kContainers, {P("a.omf"), P("bad.omf"), P("b.omf")}, ctx_, rec_);
    ADD_FAILURE() << "no error";
  } catch (const RunFailed& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Corrupt container " + P("bad.omf"), 0), 0u) << e.what();
    EXPECT_EQ(e.result.done, 1u);
    EXPECT_TRUE(e.result.saved_manifest);
    EXPECT_EQ(ResultLogAfterEarlyEnd(e.result), "result.log lists the 1 completed");
  }
  EXPECT_EQ(ReadFileText(P("result.log")), "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n" + P("0001.dat") +
                                               "\r\nNULL\r\n" + P("001A.dat") + "\r\n");
  EXPECT_FALSE(FileExists(P("0003.dat")));  // the third container was never reached
}

// Every container is opened before the first item file is written: a
// folder given as a container (as `tar` takes one), a missing one or a
// FIFO ends the run with nothing written, with one worker or several.
TEST_F(RunTest, EveryContainerIsOpenedBeforeTheFirstItemFile) {
  std::filesystem::create_directories(P("out"));
  const std::pair<std::string, std::string> cases[] = {
      {P("out"), "not a regular file"},
      {P("missing.omf"), "No such file or directory"},
#ifndef _WIN32
      {P("fifo"), "not a regular file"},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
#endif
  for (const auto& [input, reason] : cases) {
    for (unsigned jobs : {1u, 3u}) {
      SCOPED_TRACE(input + ", jobs " + std::to_string(jobs));
      RunContext ctx;
      ctx.output_folder = P("out");
      RunOptions options;
      options.jobs = jobs;
      try {
        ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf"), input}, ctx, rec_, options);
        ADD_FAILURE() << "no error";
      } catch (const RunFailed& e) {
        ADD_FAILURE() << "refused only after a container ran: " << e.what();
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + input + ": " + reason);
      }
      EXPECT_TRUE(std::filesystem::is_empty(P("out")));
    }
  }
}

TEST_F(RunTest, KeepGoingLeavesTheFailedInputOut) {
  RunOptions options;
  options.keep_going = true;
  auto r = ProcessInputs(InputKind::kContainers, {P("bad.omf"), P("b.omf"), P("missing.omf")}, ctx_, rec_, options);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(r.failed, 2u);
  EXPECT_EQ(ReadFileText(P("result.log")), "#Format: OMF\r\n#Source: " + P("b.omf") + "\r\n" + P("0003.dat") + "\r\n");
}

TEST_F(RunTest, StopBetweenInputsSavesWhatIsComplete) {
  rec_.stop_after_inputs = 1;
  auto r = ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(ctx_.manifest.Count(), 5);
  EXPECT_NE(ReadFileText(P("result.log")).find("a.omf"), std::string::npos);
  EXPECT_FALSE(FileExists(P("0003.dat")));
}

TEST_F(RunTest, ManifestInputsAreInterpretedAndWriteNoResultLog) {
  // Extract, then replay the manifest: once as a log file, once through a
  // project-list line with an empty line beside it.
  ProcessInputs(InputKind::kContainers, {P("a.omf")}, ctx_, rec_);
  const std::string log = ReadFileText(P("result.log"));
  WriteFileText(P("edit.log"), log);
  std::filesystem::remove(P("result.log"));
  for (auto mode : {InputKind::kManifests, InputKind::kProjectLists}) {
    auto r = ProcessInputs(mode, {P("edit.log")}, ctx_, rec_);
    // The type 25 item, whose file holds its bytes already; type 2 and 19 pass over.
    EXPECT_EQ(r.replaced, 0u);
    EXPECT_EQ(r.unchanged, 1u);
    EXPECT_EQ(ctx_.manifest.Lines(), (std::vector<std::string>{"#Format: ", "#Source: " + P("edit.log")}));
    EXPECT_FALSE(FileExists(P("result.log")));
  }
  // An empty input is dispatched with an empty path and fails to open.
  EXPECT_THROW(ProcessInputs(InputKind::kProjectLists, {""}, ctx_, rec_), Error);
  EXPECT_EQ(ctx_.manifest.Get(1), "#Source: ");
}

// A full disk while result.log is written: the previous one survives, and
// the error says why.
TEST_F(RunTest, AResultLogThatCannotBeWrittenLeavesThePreviousOne) {
  WriteFileText(P("result.log"), "previous");
  testing::StepFault fault(FaultSite::kWrite, "/result.log", 1);
  testing::InjectedFaults installed(fault);
  try {
    ProcessInputs(InputKind::kContainers, {P("a.omf")}, ctx_, rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Stream write error: " + P("result.log") + ": No space left on device");
  }
  EXPECT_EQ(ReadFileText(P("result.log")), "previous");
}

// An extraction whose result.log would replace one of its inputs is
// refused before anything is written.
TEST_F(RunTest, AResultLogThatIsAnInputIsRefusedFirst) {
  WriteFileText(P("result.log"), "#Format: OMF\r\n");
  try {
    ProcessInputs(InputKind::kContainers, {P("a.omf"), P("result.log")}, ctx_, rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + P("result.log") + ": it is one of this run's inputs");
  }
  EXPECT_FALSE(FileExists(P("0001.dat")));
  EXPECT_EQ(ReadFileText(P("result.log")), "#Format: OMF\r\n");

  // A result.log that is no file: refused before any item file too.
  std::filesystem::remove(P("result.log"));
  std::filesystem::create_directory(P("result.log"));
  try {
    ProcessInputs(InputKind::kContainers, {P("a.omf")}, ctx_, rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + P("result.log") + ": not a regular file");
  }
  EXPECT_FALSE(FileExists(P("0001.dat")));
}

// A name with a CR, an LF or a NUL byte in it cannot be one line of
// result.log: read back, "a.omf\r" would name a.omf. The run refuses it,
// naming it visibly, before anything is written.
TEST_F(RunTest, NamesThatResultLogCannotHoldAreRefusedFirst) {
  struct Case {
    std::string container;
    std::string folder;
    std::string error;
  };
  const Case cases[] = {
      {P("a.omf") + "\r", P("out"),
       "Container \"" + P("a.omf") + "\\r\" cannot be named in result.log: its name holds a carriage return (\\r)"},
      {P("a.omf"), P("o\nut"),
       "Output folder \"" + P("o") + "\\nut\" cannot be named in result.log: its name holds a line feed (\\n)"},
      {P("a.omf") + std::string(1, '\0') + "x", P("out"),
       "Container \"" + P("a.omf") + "\\0x\" cannot be named in result.log: its name holds a NUL byte (\\0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
#ifndef _WIN32
    // Beside a.omf, as a copy of it (a NUL cannot be in a file's name).
    if (c.container.find('\0') == std::string::npos && c.container != P("a.omf")) {
      std::filesystem::copy_file(P("a.omf"), c.container);
    }
    std::filesystem::create_directories(c.folder);  // Windows takes no CR or LF in a name
#endif
    ctx_.output_folder = c.folder;
    for (bool selected : {false, true}) {
      try {
        if (selected) {
          ExtractSelected(c.container, c.folder, {true, true, true}, nullptr, nullptr);
        } else {
          ProcessInputs(InputKind::kContainers, {c.container}, ctx_, rec_);
        }
        ADD_FAILURE() << "not refused";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      EXPECT_TRUE(!std::filesystem::exists(c.folder) || std::filesystem::is_empty(c.folder));  // nothing written
    }
    std::filesystem::remove_all(c.folder);
  }
}

// Interrupted inside a container: its lines are left out; result.log is
// written with the inputs completed before it.
TEST_F(RunTest, AnInterruptionLeavesTheInterruptedContainerOut) {
  struct InterruptSecond : Recorder {
    InterruptFlag* flag = nullptr;
    void InputStarted(std::size_t i, std::size_t n, const std::string& p) override {
      Recorder::InputStarted(i, n, p);
      if (i == 1) flag->Raise();
    }
  };
  InterruptFlag flag;
  InterruptSecond rec;
  rec.flag = &flag;
  RunOptions options;
  options.replay.interrupt = &flag;
  const auto r = ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf"), P("a.omf")}, ctx_, rec, options);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(r.interrupted_input, P("b.omf"));
  EXPECT_TRUE(r.saved_manifest);
  EXPECT_EQ(ResultLogAfterEarlyEnd(r), "result.log lists the 1 completed");
  EXPECT_EQ(ReadFileText(P("result.log")).find("b.omf"), std::string::npos);
  EXPECT_NE(ReadFileText(P("result.log")).find("a.omf"), std::string::npos);
}

// What a run leaves in its folder: every file's name and bytes, with the
// folder's own path taken out of the text files.
std::map<std::string, std::string> FolderContent(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(folder))) {
    std::string text = ReadFileText(Utf8Path(e.path()));
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "<out>");
    content[Utf8Path(e.path().filename())] = text;
  }
  return content;
}

// Several workers give what one gives: the same files under the same
// names, the same result.log, the same failures.
TEST_F(RunTest, ParallelExtractionGivesWhatOneWorkerGives) {
  BuildContainer({{1, 2, PatternBytes(3000, 5)}, {0x1A, 25, PatternBytes(7, 6)}}).image.WriteTo(P("c.omf"));
  BuildContainer({{1, 90, PatternBytes(900, 7)}, {2, 2, PatternBytes(1, 8)}}).image.WriteTo(P("d.omf"));
  // Fails the write into an item file ending in `name`; with several
  // workers, only once a later container has written its item file
  // `later_file` (or after 5 s), so that the failure comes after it.
  struct FailWrite : FaultInjector {
    std::string name;
    std::string later_file;
    int At(FaultSite site, const std::string& path) override {
      if (site != FaultSite::kWrite || !path.ends_with(name)) return 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!later_file.empty() && !FileExists(later_file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return ENOSPC;
    }
  };
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    bool keep_going;
    const char* failing_write = nullptr;  // an item file whose write fails
    const char* written_later = nullptr;  // an item file of a later container
  };
  const Case cases[] = {
      {"ids shared across containers", {"a.omf", "b.omf", "c.omf", "d.omf", "a.omf"}, false},
      {"a failing container, keep going", {"a.omf", "bad.omf", "c.omf", "missing.omf", "d.omf"}, true},
      {"a failing container ends the run", {"c.omf", "d.omf", "bad.omf", "a.omf", "b.omf"}, false},
      {"a failing write ends the run", {"a.omf", "c.omf", "b.omf"}, false, "/001A.dat", "0003.dat"},
      {"a failing write, keep going", {"a.omf", "c.omf", "b.omf"}, true, "/001A.dat", "0003.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> inputs;
    for (const auto& name : c.inputs) inputs.push_back(P(name));
    std::vector<std::map<std::string, std::string>> outcomes;
    std::vector<std::string> errors;
    std::vector<int> checks;  // containers whose check reported its end
    for (unsigned jobs : {1u, 3u}) {
      const std::string out = P("out-" + std::to_string(jobs));
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      RunContext ctx;
      ctx.output_folder = out;
      RunOptions options;
      options.jobs = jobs;
      options.keep_going = c.keep_going;
      struct CheckRecorder : Recorder {
        int checks_finished = 0;
        void Checking(std::uint64_t done, std::uint64_t total) override { checks_finished += done == total; }
      } rec;
      FailWrite fault;
      std::optional<testing::InjectedFaults> installed;
      if (c.failing_write) {
        fault.name = testing::Native(c.failing_write);
        if (jobs > 1) fault.later_file = JoinPath(out, c.written_later);
        installed.emplace(fault);
      }
      std::string error;
      try {
        const auto r = ProcessInputs(InputKind::kContainers, inputs, ctx, rec, options);
        error = std::to_string(r.done) + " done, " + std::to_string(r.failed) + " failed";
      } catch (const Error& e) {
        error = e.what();
      }
      // Messages name the files of their own output folder.
      for (std::size_t at; (at = error.find(out)) != std::string::npos;) error.replace(at, out.size(), "<out>");
      errors.push_back(error);
      outcomes.push_back(FolderContent(out));
      checks.push_back(rec.checks_finished);
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_TRUE(outcomes[0] == outcomes[1]);
    EXPECT_FALSE(outcomes[0].empty());
    // The check's progress reaches the run from every worker: each container
    // one worker checked was checked by several too (they may check one
    // more before an earlier failure stops them).
    EXPECT_GE(checks[1], checks[0]);
    EXPECT_GT(checks[0], 0);
  }
}

// Every item file is on the disk, flushed itself or with its file system,
// before result.log is first written, and a file of its name that was
// there is replaced only after that flush: a power cut never leaves a
// result.log beside item files that are empty, half written or gone.
TEST_F(RunTest, ItemFilesReachTheDiskBeforeTheResultLogThatNamesThem) {
  struct Steps : FaultInjector {
    std::mutex mutex;
    std::vector<std::pair<FaultSite, std::string>> seen;
    int At(FaultSite site, const std::string& path) override {
      std::lock_guard lock(mutex);
      seen.emplace_back(site, path);
      return 0;
    }
  };
  const std::string out = P("out");
  std::filesystem::create_directories(out);
  const std::string result_log = JoinPath(out, "result.log");
  // A fresh folder, then the same run over it (every item file replaces
  // one), with one worker and with two.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Steps steps;
    RunContext ctx;
    ctx.output_folder = out;
    RunOptions options;
    options.jobs = round < 2 ? 1 : 2;
    {
      testing::InjectedFaults installed(steps);
      ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf")}, ctx, rec_, options);
    }
    const auto& seen = steps.seen;
    const auto first_log = std::find(seen.begin(), seen.end(), std::make_pair(FaultSite::kWrite, result_log));
    ASSERT_NE(first_log, seen.end());
    for (const std::string& item : {JoinPath(out, "0001.dat"), JoinPath(out, "001A.dat"), JoinPath(out, "0003.dat")}) {
      SCOPED_TRACE(item);
      const auto is = [&](FaultSite site, const std::string& path) {
        return [site, path](const auto& step) { return step.first == site && step.second == path; };
      };
      const auto last_write = std::find_if(seen.rbegin(), seen.rend(), is(FaultSite::kWrite, item)).base();
      ASSERT_NE(last_write, seen.begin());
      ASSERT_LT(last_write, first_log);
      const auto flushed = std::find_if(last_write, first_log, [&](const auto& step) {
        return step.first == FaultSite::kSync && (step.second == item || step.second == out);
      });
      EXPECT_NE(flushed, first_log);
      const auto renamed = std::find_if(seen.begin(), seen.end(), is(FaultSite::kRename, item));
      EXPECT_EQ(renamed != seen.end(), round > 0);  // a file of its name was there
      if (renamed != seen.end()) {
        EXPECT_GT(renamed, flushed);
        EXPECT_LT(renamed, first_log);
      }
    }
  }
}

// A run over an earlier extraction that ends early (stopped, or failing
// at its second item file) writes no result.log and replaces none of the
// files the earlier result.log names: the user's edit stays, and no
// temporary file is left. A run that completes replaces them.
TEST_F(RunTest, AnEarlierExtractionStaysWholeWhenTheRunOverItEndsEarly) {
  const std::string out = P("out");
  std::filesystem::create_directories(out);
  RunContext first;
  first.output_folder = out;
  ProcessInputs(InputKind::kContainers, {P("a.omf")}, first, rec_);
  const std::string earlier_log = ReadFileText(JoinPath(out, "result.log"));

  struct StopAtFirstItem : Recorder {
    InterruptFlag* flag = nullptr;
    void ItemWritten(const std::string&, std::uint64_t) override { flag->Raise(); }
  };
  enum class End { kStopped, kFailedWrite, kCompleted };
  const struct {
    const char* name;
    End end;
  } cases[] = {{"stopped", End::kStopped}, {"a failing write", End::kFailedWrite}, {"completed", End::kCompleted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(JoinPath(out, "0001.dat"), "edited");
    InterruptFlag flag;
    StopAtFirstItem rec;
    rec.flag = &flag;
    RunOptions options;
    options.replay.interrupt = &flag;
    testing::StepFault fault(FaultSite::kWrite, "/001A.dat", c.end == End::kFailedWrite ? 1 : 0);
    testing::InjectedFaults installed(fault);
    RunContext ctx;
    ctx.output_folder = out;
    RunResult r;
    try {
      r = ProcessInputs(InputKind::kContainers, {P("a.omf")}, ctx, c.end == End::kStopped ? rec : rec_, options);
    } catch (const RunFailed& e) {
      EXPECT_EQ(c.end, End::kFailedWrite) << e.what();
      r = e.result;
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(NativePath(out)))
      names.push_back(Utf8Path(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0001.dat", "001A.dat", "result.log"}));
    if (c.end == End::kCompleted) {
      EXPECT_TRUE(r.saved_manifest);
      EXPECT_EQ(testing::ReadFileBytes(JoinPath(out, "0001.dat")), PatternBytes(10, 1));
      continue;
    }
    EXPECT_EQ(r.interrupted, c.end == End::kStopped);
    EXPECT_FALSE(r.saved_manifest);
    EXPECT_EQ(ResultLogAfterEarlyEnd(r),
              "result.log not written: the earlier one stays, and the files it names are as they were");
    EXPECT_EQ(ReadFileText(JoinPath(out, "result.log")), earlier_log);
    EXPECT_EQ(ReadFileText(JoinPath(out, "0001.dat")), "edited");
  }
}

// One container given several times (the same path again, a hard link to
// it) names its items once and writes each item file once, whatever the
// number of workers: every section of result.log names the same files.
TEST_F(RunTest, AContainerGivenTwiceSharesItsItemFilesWithAnyNumberOfWorkers) {
  std::filesystem::create_hard_link(NativePath(P("a.omf")), NativePath(P("link.omf")));
  for (unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    const std::string out = P("out-" + std::to_string(jobs));
    std::filesystem::create_directories(out);
    RunContext ctx;
    ctx.output_folder = out;
    RunOptions options;
    options.jobs = jobs;
    const auto r =
        ProcessInputs(InputKind::kContainers, {P("a.omf"), P("b.omf"), P("link.omf"), P("a.omf")}, ctx, rec_, options);
    EXPECT_EQ(r.files, 3u);
    const auto section = [&](const std::string& container, const std::vector<std::string>& lines) {
      std::string text = "#Format: OMF\r\n#Source: " + P(container) + "\r\n";
      for (const auto& line : lines) text += (line == "NULL" ? line : JoinPath(out, line)) + "\r\n";
      return text;
    };
    const std::vector<std::string> a = {"0001.dat", "NULL", "001A.dat"};
    EXPECT_EQ(ReadFileText(JoinPath(out, "result.log")),
              section("a.omf", a) + section("b.omf", {"0003.dat"}) + section("link.omf", a) + section("a.omf", a));
    EXPECT_EQ(FolderContent(out).size(), 4u);  // the three item files and result.log
  }
}

// `omf status` predicts what the replay does, item by item, where a
// manifest names one container in two sections: the second is planned
// against the item as the first leaves it, and a second section that puts
// other bytes into an item the first replaced is warned of, in both.
TEST_F(RunTest, StatusPredictsTheReplayOfAContainerNamedInTwoSections) {
  using container::EntryStatus;
  const std::vector<Bytes> items = {PatternBytes(100, 1), PatternBytes(200, 2)};
  BuildContainer({{1, 25, items[0]}, {2, 90, items[1]}}).image.WriteTo(P("x.omf"));
  const Bytes original = testing::ReadFileBytes(P("x.omf"));
  testing::WriteFileBytes(P("orig1.dat"), items[0]);
  testing::WriteFileBytes(P("orig2.dat"), items[1]);
  testing::WriteFileBytes(P("edit.dat"), PatternBytes(100, 7));
  testing::WriteFileBytes(P("edit-copy.dat"), PatternBytes(100, 7));
  testing::WriteFileBytes(P("short.dat"), PatternBytes(40, 8));
  // Item files are named as the manifest gives them.
  const std::string said_other =
      "Item file orig1.dat holds other bytes for entry 0 (id 0001) than edit.dat, which an earlier section of this run "
      "put back; the item gets those of orig1.dat";
  struct Case {
    const char* name;
    const char* first;   // item file of entry 0 in the first section
    const char* second;  // ... in the second
    EntryStatus second_status;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"the same file again", "edit.dat", "edit.dat", EntryStatus::kUnchanged, {}},
      {"another file with the same bytes", "edit.dat", "edit-copy.dat", EntryStatus::kUnchanged, {}},
      {"the old bytes back",
       "edit.dat",
       "orig1.dat",
       EntryStatus::kInPlace,
       {said_other, P("x.omf") +
                        ": an earlier section of this run writes it in place too; its undo record keeps only the "
                        "changes of the last section, and an undo takes back only those"}},
      {"longer than the first leaves the item",
       "short.dat",
       "orig1.dat",
       EntryStatus::kTooLong,
       {"Item file orig1.dat is 100 bytes, longer than the 40 bytes of entry 0 (id 0001); the item is left "
        "unchanged"}},
  };
  struct Replay : Recorder {
    std::vector<EntryStatus> statuses;
    std::vector<std::string> warnings;
    void Item(const container::ItemReport& report) override { statuses.push_back(report.status); }
    void Warning(const std::string& message) override { warnings.push_back(message); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(P("x.omf"), original);
    std::filesystem::remove(NativePath(P("x.omf-undo")));
    WriteFileText(P("m.log"), "#Format: OMF\r\n#Source: x.omf\r\n" + std::string(c.first) +
                                  "\r\norig2.dat\r\n#Format: OMF\r\n#Source: x.omf\r\n" + c.second +
                                  "\r\norig2.dat\r\n");
    const ManifestStatus status = ClassifyManifest(P("m.log"), dir_.path());
    ASSERT_TRUE(status.error.empty()) << status.error;
    std::vector<EntryStatus> predicted;
    std::vector<std::string> warned;
    for (const ContainerStatus& container : status.containers) {
      for (const auto& e : container.entries) predicted.push_back(e.status);
      warned.insert(warned.end(), container.warnings.begin(), container.warnings.end());
    }
    Replay replay;
    RunContext ctx;
    ctx.output_folder = dir_.path();
    const auto r = ProcessInputs(InputKind::kManifests, {P("m.log")}, ctx, replay);
    EXPECT_EQ(predicted, replay.statuses);
    EXPECT_EQ(warned, replay.warnings);
    EXPECT_EQ(replay.warnings, c.warnings);
    EXPECT_EQ(r.warnings + r.refused > 0, !c.warnings.empty());  // exit status 3
    ASSERT_EQ(replay.statuses.size(), 4u);
    EXPECT_EQ(replay.statuses[2], c.second_status);
    EXPECT_EQ(replay.statuses[3], EntryStatus::kUnchanged);
  }
}

// ---- The item browser's table ----

container::ContainerScan ScanOf(const std::string& path) {
  auto file = container::ContainerFile::Open(path, OpenMode::kReadShared);
  return container::ScanContainer(file);
}

TEST_F(RunTest, RowsCountTheBlocksEachDataRunEnters) {
  // BlockSize 512: a payload holds 504 bytes. An item record put 8 bytes
  // into a block starts its run 36 bytes later, leaving 468 in that block.
  const std::pair<std::size_t, std::uint64_t> cases[] = {{468, 1}, {469, 2}, {972, 2}, {973, 3}, {1, 1}, {0, 0}};
  for (bool scatter : {false, true}) {
    std::vector<testing::TestItem> items;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
      items.push_back({i + 1, 2, PatternBytes(cases[i].first, i), 8});
    }
    items.push_back({0x99, 19, {}});
    BuildContainer(items, {.scatter = scatter}).image.WriteTo(P("blocks.omf"));
    const auto rows = RowsOf(ScanOf(P("blocks.omf")));
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(rows[i].size, cases[i].first);
      EXPECT_EQ(rows[i].blocks, cases[i].second) << cases[i].first << " bytes, scatter " << scatter;
    }
    EXPECT_EQ(rows.back().kind, ItemKind::kNoData);
    EXPECT_EQ(rows.back().blocks, 0u);
  }
}

TEST(BrowserTable, CellsSortKeysAndFilter) {
  const BrowserRow sized{3, 0x1A, 25, ItemKind::kSized, 3000, 7};
  const BrowserRow shared{4, 0x1A, 25, ItemKind::kSized, 3000, 7, 3};
  const BrowserRow small{5, 0x12345, 2, ItemKind::kPlain, 512, 2};
  const BrowserRow none{6, 2, 19, ItemKind::kNoData, 0, 0};
  struct Cell {
    const BrowserRow& row;
    BrowserColumn column;
    const char* text;
    std::uint64_t key;
  };
  const Cell cells[] = {
      {sized, BrowserColumn::kIndex, "3", 3},
      {sized, BrowserColumn::kId, "001A", 0x1A},
      {small, BrowserColumn::kId, "12345", 0x12345},
      {sized, BrowserColumn::kType, "25", 25},
      {sized, BrowserColumn::kKind, "in place", 2},
      {shared, BrowserColumn::kKind, "in place, as entry 3", 2},
      {small, BrowserColumn::kKind, "data", 1},
      {none, BrowserColumn::kKind, "no data", 0},
      {sized, BrowserColumn::kSize, "3000 (2.9 KiB)", 3000},
      {small, BrowserColumn::kSize, "512", 512},
      {none, BrowserColumn::kSize, "", 0},
      {sized, BrowserColumn::kBlocks, "7", 7},
      {none, BrowserColumn::kBlocks, "", 0},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(CellText(c.row, c.column), c.text) << ColumnTitle(c.column);
    EXPECT_EQ(SortKey(c.row, c.column), c.key) << ColumnTitle(c.column);
  }
  // Kinds sort as no data < data < in place.
  EXPECT_LT(SortKey(none, BrowserColumn::kKind), SortKey(small, BrowserColumn::kKind));
  EXPECT_LT(SortKey(small, BrowserColumn::kKind), SortKey(sized, BrowserColumn::kKind));

  struct Filter {
    const char* text;
    const BrowserRow& row;
    bool matches;
  };
  const Filter filters[] = {
      {"", sized, true},    {"1a", sized, true},  {" 0x1A ", sized, true}, {"001A", sized, true},
      {"25", sized, true},  {"2", sized, false},  {"2", none, true},       {"19", none, true},
      {"1B", sized, false}, {"234", small, true}, {"0x", sized, false},
  };
  for (const auto& f : filters) EXPECT_EQ(RowFilter(f.text).Matches(f.row), f.matches) << "'" << f.text << "'";
}

TEST(ByteSize, ReadsAsPeopleReadIt) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},    {1, "1 byte"},        {1023, "1023 bytes"},   {1024, "1.0 KiB"},
      {3000, "2.9 KiB"}, {1048575, "1.0 MiB"}, {12897485, "12.3 MiB"}, {1ull << 30, "1.0 GiB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

// ---- The preview ----

TEST(PreviewText, HexLinesAndText) {
  const std::string abc = "ABCDEFGHIJKLMNOP";
  EXPECT_EQ(HexLine(0x10, reinterpret_cast<const unsigned char*>(abc.data()), 16),
            "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  // A short last line keeps the text column where a full line has it.
  const unsigned char few[] = {0x00, 0x7F, 'z'};
  const std::string last = HexLine(0xFFFFFFF0, few, 3);
  EXPECT_EQ(last.rfind("FFFFFFF0  00 7F 7A  ", 0), 0u);
  EXPECT_EQ(last.find("..z"), 60u);
  EXPECT_EQ(last.size(), 63u);

  struct Case {
    std::string bytes;
    bool whole;
    bool text;
  };
  const Case cases[] = {
      {"Hello,\tworld\r\n", true, true},
      {"caf\xC3\xA9 au lait", true, true},
      {std::string("ends in zeros\0\0", 15), true, true},  // a rebuilt item ends in 0
      {std::string("a\0b", 3), true, false},
      {"bell\a", true, false},
      {"\x7F", true, false},
      {"\xFF\xFE", true, false},
      {"caf\xC3", false, true},  // cut inside a character
      {"caf\xC3", true, false},
      {"", true, false},
      {std::string("\0\0", 2), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeText(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.whole), c.text)
        << c.bytes;
  }
}

TEST_F(RunTest, RunReaderReadsAnyPieceOfAChainedRun) {
  // Scattered blocks: the run jumps back and forth through the file; the
  // large item needs marks (every 256 KiB) to be read from the middle.
  const Bytes small = PatternBytes(5000, 7);
  const Bytes large = PatternBytes(700 * 1024, 8);
  const auto built = BuildContainer({{1, 25, small}, {2, 2, large}}, {.scatter = true});
  built.image.WriteTo(P("scatter.omf"));
  auto file = container::ContainerFile::Open(P("scatter.omf"), OpenMode::kReadShared);
  const auto scan = container::ScanContainer(file);
  for (std::size_t item = 0; item < 2; ++item) {
    const Bytes& data = item == 0 ? small : large;
    container::RunReader reader(scan.entries[item].loc, "item");
    EXPECT_EQ(reader.Length(), data.size());
    const std::pair<std::uint64_t, std::size_t> reads[] = {
        {data.size() - 100, 500},  // far first, cut at the end
        {0, 16},
        {data.size() / 2, 70000},  // from a mark, across many blocks
        {495, 30},                 // across a block end
        {data.size(), 10},         // past the end: nothing
        {data.size() / 3, 1},
    };
    for (auto [offset, n] : reads) {
      Bytes got(n);
      const std::size_t count = reader.Read(file, offset, got.data(), n);
      const std::size_t want = offset >= data.size() ? 0 : std::min<std::size_t>(n, data.size() - offset);
      ASSERT_EQ(count, want) << offset;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count),
                             data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, data.size()))))
          << "item " << item << " offset " << offset;
    }
  }
}

// ---- Replacing one item from the browser ----

// A page of `n` bytes whose byte i is (page * 7 + i) & 0xFF.
std::vector<unsigned char> PreviewPage(std::uint64_t page, std::size_t n) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((page * 7 + i) & 0xFF);
  return bytes;
}

TEST(PreviewPages, LinesComeFromTheirPagesUpToTheEnd) {
  constexpr std::size_t kPage = PreviewPages::kPageBytes;
  constexpr std::uint64_t kLength = 2 * kPage + 20;  // a last page of 20 bytes: one whole line and 4 bytes
  PreviewPages pages;
  pages.Reset(kLength);
  EXPECT_EQ(pages.LineCount(), 2 * kPage / kHexLineBytes + 2);
  std::string text;
  EXPECT_FALSE(pages.Line(0, text));  // nothing read yet
  pages.Store(0, PreviewPage(0, kPage));
  pages.Store(2, PreviewPage(2, 20));
  const std::uint64_t lines_per_page = kPage / kHexLineBytes;
  struct Case {
    std::uint64_t line;
    bool shown;
    std::uint64_t page;
    std::size_t from, n;
  };
  for (const Case& c : {Case{0, true, 0, 0, 16}, Case{lines_per_page - 1, true, 0, kPage - 16, 16},
                        Case{lines_per_page, false},  // page 1 is not held
                        Case{2 * lines_per_page, true, 2, 0, 16}, Case{2 * lines_per_page + 1, true, 2, 16, 4},
                        Case{2 * lines_per_page + 2, false}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PreviewPages::PageOfLine(c.line), c.line / lines_per_page);
    ASSERT_EQ(pages.Line(c.line, text), c.shown);
    if (!c.shown) continue;
    const auto bytes = PreviewPage(c.page, c.page == 2 ? 20 : kPage);
    EXPECT_EQ(text, HexLine(c.line * kHexLineBytes, bytes.data() + c.from, c.n));
  }
  // Other bytes: every page goes.
  pages.Reset(kLength);
  EXPECT_FALSE(pages.Line(0, text));
  EXPECT_FALSE(pages.Holds(2));
}

TEST(PreviewPages, TheFarthestPageGoesWhenTheCacheIsFull) {
  PreviewPages pages;
  pages.Reset(std::uint64_t{1} << 40);
  for (std::uint64_t p = 100; p < 100 + PreviewPages::kMaxPages; ++p) pages.Store(p, PreviewPage(p, 16));
  // Page 140 comes in: 100, the farthest from it, goes.
  pages.Store(140, PreviewPage(140, 16));
  EXPECT_FALSE(pages.Holds(100));
  EXPECT_TRUE(pages.Holds(101) && pages.Holds(131) && pages.Holds(140));
  // Page 90 comes in: 140 goes, not the pages next to it.
  pages.Store(90, PreviewPage(90, 16));
  EXPECT_FALSE(pages.Holds(140));
  EXPECT_TRUE(pages.Holds(90) && pages.Holds(101) && pages.Holds(131));
  // A page stored again takes no other page's place.
  pages.Store(101, PreviewPage(101, 16));
  for (std::uint64_t p = 101; p < 100 + PreviewPages::kMaxPages; ++p) EXPECT_TRUE(pages.Holds(p)) << p;
}

TEST(PreviewPages, OneReadAtATimeTheNewestRequestNext) {
  using Ask = PreviewPages::Ask;
  PreviewPages pages;
  pages.Reset(std::uint64_t{100} * PreviewPages::kPageBytes);
  ASSERT_EQ(pages.Request(3), Ask::kStartRead);
  pages.Reading(3);
  EXPECT_EQ(pages.Request(3), Ask::kNothing);         // being read
  EXPECT_EQ(pages.Request(5), Ask::kInterruptRead);   // read next
  EXPECT_EQ(pages.Request(60), Ask::kInterruptRead);  // the newest wins
  pages.ReadEnded();
  pages.Store(3, PreviewPage(3, 16));
  EXPECT_EQ(pages.TakeWanted(), std::optional<std::uint64_t>(60));
  EXPECT_EQ(pages.TakeWanted(), std::nullopt);  // asked once
  EXPECT_EQ(pages.Request(3), Ask::kNothing);   // held

  // A page that came in meanwhile is not read again.
  pages.Reading(60);
  EXPECT_EQ(pages.Request(4), Ask::kInterruptRead);
  pages.Store(4, PreviewPage(4, 16));
  pages.ReadEnded();
  EXPECT_EQ(pages.TakeWanted(), std::nullopt);

  // A read begun for other bytes does not count as the read of a page of
  // these: the page is asked for again, and the old read is stopped.
  pages.Reading(7);
  const std::uint64_t old_serial = pages.Serial();
  pages.Reset(std::uint64_t{100} * PreviewPages::kPageBytes);
  EXPECT_NE(pages.Serial(), old_serial);
  EXPECT_EQ(pages.Request(7), Ask::kInterruptRead);
  EXPECT_EQ(pages.Request(3), Ask::kInterruptRead);  // held before the Reset: not any more
  pages.ReadEnded();
  EXPECT_EQ(pages.TakeWanted(), std::optional<std::uint64_t>(3));
  EXPECT_EQ(pages.Request(3), Ask::kStartRead);
}

TEST(ReplaceDecision, RoutesAndReasons) {
  const std::vector<BrowserRow> mixed = {
      {0, 1, 25, ItemKind::kSized, 100, 1}, {1, 2, 2, ItemKind::kPlain, 50, 1}, {2, 3, 19, ItemKind::kNoData, 0, 0}};
  const std::vector<BrowserRow> plain = {{0, 1, 2, ItemKind::kPlain, 100, 1}, {1, 2, 2, ItemKind::kPlain, 50, 1}};
  struct Case {
    const std::vector<BrowserRow>& rows;
    std::uint32_t block_size;
    std::size_t entry;
    std::uint64_t file_size;
    ReplaceRoute route;
    const char* reason;
  };
  const Case cases[] = {
      {mixed, 512, 0, 100, ReplaceRoute::kInPlace, ""},
      {mixed, 512, 0, 0, ReplaceRoute::kInPlace, ""},
      {mixed, 512, 0, 101, ReplaceRoute::kRefused,
       "The file is 101 bytes, longer than the 100 bytes of entry 0 (id 0001): it does not fit in place. Nor can "
       "the container be rebuilt: entry 0 (id 0001) is of type 25, and only containers whose items are all of type "
       "2 can be rebuilt."},
      {mixed, 512, 1, 10, ReplaceRoute::kRefused,
       "Entry 1 (id 0002) is of type 2, which is not replaced in place. Nor can the container be rebuilt: entry 0 "
       "(id 0001) is of type 25, and only containers whose items are all of type 2 can be rebuilt."},
      {mixed, 512, 2, 10, ReplaceRoute::kRefused,
       "Entry 2 (id 0003) is of type 19, which holds no data: there is nothing to replace."},
      {plain, 512, 1, 5000, ReplaceRoute::kOfferRebuild,
       "Entry 1 (id 0002) is of type 2, which is not replaced in place."},
      {plain, 44, 1, 10, ReplaceRoute::kRefused,
       "Entry 1 (id 0002) is of type 2, which is not replaced in place. Nor can the container be rebuilt: its "
       "BlockSize 44 is below 60."},
  };
  for (const auto& c : cases) {
    const auto decision = DecideReplacement(c.rows, c.block_size, c.entry, c.file_size);
    EXPECT_EQ(decision.route, c.route) << c.reason;
    EXPECT_EQ(decision.reason, c.reason);
  }
}

// ---- Extracting the selected items ----

TEST_F(RunTest, SelectedExtractionPutsBackExactlyTheSelectedItems) {
  BuildContainer(
      {{1, 25, PatternBytes(100, 1)}, {2, 19, {}}, {0x1A, 25, PatternBytes(20, 2)}, {3, 25, PatternBytes(50, 3)}})
      .image.WriteTo(P("sel.omf"));
  std::filesystem::create_directories(P("out"));
  const auto done = ExtractSelected(P("sel.omf"), P("out"), {true, true, false, true}, nullptr, nullptr);
  EXPECT_EQ(done.result.files, 2u);
  EXPECT_FALSE(FileExists(P("out/001A.dat")));
  EXPECT_EQ(ReadFileText(P("out/result.log")), "#Format: OMF\r\n#Source: " + P("sel.omf") + "\r\n" + P("out/0001.dat") +
                                                   "\r\nNULL\r\nNULL\r\n" + P("out/0003.dat") + "\r\n");

  // Edit both item files and replay result.log: the two items change, the
  // third keeps its data.
  testing::WriteFileBytes(P("out/0001.dat"), PatternBytes(60, 11));
  testing::WriteFileBytes(P("out/0003.dat"), PatternBytes(50, 13));
  const auto r = ProcessInputs(InputKind::kManifests, {P("out/result.log")}, ctx_, rec_);
  EXPECT_EQ(r.replaced, 2u);
  const auto items = testing::ExtractAll(P("sel.omf"), P("check"));
  EXPECT_EQ(items, (std::vector<Bytes>{PatternBytes(60, 11), {}, PatternBytes(20, 2), PatternBytes(50, 13)}));
}

TEST_F(RunTest, SelectedExtractionNeverReplacesItsContainer) {
  // A container named result.log in the folder it is extracted into.
  std::filesystem::create_directories(P("x"));
  BuildContainer({{1, 25, PatternBytes(100, 1)}}).image.WriteTo(P("x/result.log"));
  const std::string before = ReadFileText(P("x/result.log"));
  try {
    ExtractSelected(P("x/result.log"), P("x"), {true}, nullptr, nullptr);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + P("x/result.log") + ": it is one of this run's inputs");
  }
  EXPECT_EQ(ReadFileText(P("x/result.log")), before);
  EXPECT_FALSE(FileExists(P("x/0001.dat")));
}

// ---- The window's command line ----

TEST(StartupArguments, FilesBrowseAndProblems) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::vector<std::string> browse;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {{}, {}, {}, {}},
      {{"a.omf", "/abs/b.omf"}, {"/start/a.omf", "/abs/b.omf"}, {}, {}},
      {{"--browse", "s.omf", "x.lst"}, {"/start/x.lst"}, {"/start/s.omf"}, {}},
      {{"--browse=/d/s.omf", "--browse", "t.omf"}, {}, {"/d/s.omf", "/start/t.omf"}, {}},
      {{"-x", "--", "-odd.omf", "--browse"},
       {"/start/-odd.omf", "/start/--browse"},
       {},
       {"Ignored, unknown option: -x"}},
      {{"a.omf", "--browse"}, {"/start/a.omf"}, {}, {"Ignored, --browse without a container"}},
  };
  // Expected paths are written with "/"; the parser joins with the
  // system's separator.
  auto native = [](std::vector<std::string> paths) {
    for (auto& p : paths) {
      if (p.rfind("/start/", 0) == 0) p = JoinPath("/start", p.substr(7));
    }
    return paths;
  };
  for (const auto& c : cases) {
    const auto parsed = ParseStartupArguments(c.args, "/start");
    EXPECT_EQ(parsed.files, native(c.files));
    EXPECT_EQ(parsed.browse, native(c.browse));
    EXPECT_EQ(parsed.problems, c.problems);
    EXPECT_FALSE(parsed.help || parsed.version);
  }
  // --help and --version (answered before any window) are options only
  // before "--".
  const auto asked = ParseStartupArguments({"a.omf", "--help", "-V", "--", "--version", "-h"}, "/start");
  EXPECT_TRUE(asked.help);
  EXPECT_TRUE(asked.version);
  EXPECT_EQ(asked.files, native({"/start/a.omf", "/start/--version", "/start/-h"}));
  EXPECT_TRUE(asked.problems.empty());
  EXPECT_TRUE(ParseStartupArguments({"--version"}, "/start").version);
}

}  // namespace
}  // namespace omf::app

namespace omf::app {
namespace {

using testing::BuildContainer;
using testing::Bytes;
using testing::PatternBytes;
using testing::TempDir;
using testing::TestItem;

std::vector<TestItem> DiffBase() {
  // The last item is larger than a read-ahead chunk: it is compared on
  // the two reading threads.
  return {{1, 25, PatternBytes(5000, 1)},
          {2, 19, {}},
          {3, 2, PatternBytes(1200, 3)},
          {4, 2, PatternBytes((std::size_t{9} << 20) + 5, 4)}};
}

struct Expect {
  std::uint32_t index;
  std::uint32_t id;
  DiffStatus status;
  std::optional<std::uint64_t> first_difference = std::nullopt;
};

TEST(ContainerDiff, EntriesMatchedByIndexAndId) {
  const std::uint64_t big = (std::uint64_t{9} << 20) + 5;
  struct Case {
    const char* name;
    std::function<void(std::vector<TestItem>&)> edit;
    std::vector<Expect> changed;  // every entry not identical
  } cases[] = {
      {"unchanged", [](auto&) {}, {}},
      {"a byte in the middle", [](auto& v) { v[2].data[700] ^= 1; }, {{2, 3, DiffStatus::kDataChanged, 700}}},
      {"the first byte", [](auto& v) { v[0].data[0] ^= 1; }, {{0, 1, DiffStatus::kDataChanged, 0}}},
      {"the last byte of a large item",
       [](auto& v) { v[3].data.back() ^= 1; },
       {{3, 4, DiffStatus::kDataChanged, big - 1}}},
      {"a byte past the first chunk",
       [](auto& v) { v[3].data[(std::size_t{5} << 20) + 3] ^= 0x80; },
       {{3, 4, DiffStatus::kDataChanged, (std::uint64_t{5} << 20) + 3}}},
      {"a longer item", [](auto& v) { v[0].data.push_back(0); }, {{0, 1, DiffStatus::kDataChanged}}},
      {"another type", [](auto& v) { v[2].type = 25; }, {{2, 3, DiffStatus::kTypeChanged}}},
      {"an entry more",
       [](auto& v) {
         v.push_back({9, 2, PatternBytes(10, 9)});
       },
       {{4, 9, DiffStatus::kAdded}}},
      {"an entry less", [](auto& v) { v.pop_back(); }, {{3, 4, DiffStatus::kRemoved}}},
      {"another id at an index",
       [](auto& v) { v[1].id = 7; },
       {{1, 2, DiffStatus::kRemoved}, {1, 7, DiffStatus::kAdded}}},
  };
  TempDir dir;
  // A is laid out in order in blocks of 512; B in scattered blocks of 4096:
  // only the items count, not where the container keeps them.
  BuildContainer(DiffBase()).image.WriteTo(dir / "a.omf");
  for (const Case& c : cases) {
    auto items = DiffBase();
    c.edit(items);
    BuildContainer(items, {.block_size = 4096, .scatter = true}).image.WriteTo(dir / "b.omf");
    const ContainerDiff diff = DiffContainers(dir / "a.omf", dir / "b.omf");
    ASSERT_FALSE(diff.Failed()) << c.name << ": " << diff.a_error << diff.b_error << diff.error;
    std::vector<Expect> changed;
    for (const EntryDiff& e : diff.entries) {
      if (e.status != DiffStatus::kIdentical) changed.push_back({e.index, e.item_id, e.status, e.first_difference});
      if (e.status == DiffStatus::kIdentical) EXPECT_FALSE(e.first_difference) << c.name;
    }
    ASSERT_EQ(changed.size(), c.changed.size()) << c.name;
    for (std::size_t i = 0; i < changed.size(); ++i) {
      EXPECT_EQ(changed[i].index, c.changed[i].index) << c.name;
      EXPECT_EQ(changed[i].id, c.changed[i].id) << c.name;
      EXPECT_EQ(changed[i].status, c.changed[i].status) << c.name;
      EXPECT_EQ(changed[i].first_difference, c.changed[i].first_difference) << c.name;
    }
    EXPECT_EQ(diff.Identical(), c.changed.empty()) << c.name;
    const auto counts = diff.Counts();
    EXPECT_EQ(counts[static_cast<int>(DiffStatus::kIdentical)] + changed.size(), diff.entries.size()) << c.name;
  }
}

TEST(ContainerDiff, HashesOfBothSidesWhenAskedFor) {
  TempDir dir;
  auto items = DiffBase();
  BuildContainer(items).image.WriteTo(dir / "a.omf");
  items[3].data[10] ^= 1;  // differs early: the hashes still cover all of it
  items[0].data.resize(100);
  BuildContainer(items, {.block_size = 1024}).image.WriteTo(dir / "b.omf");
  const auto digest = [](const Bytes& data) {
    Sha256 hash;
    hash.Update(data.data(), data.size());
    return hash.Final();
  };
  for (bool hashes : {false, true}) {
    const ContainerDiff diff = DiffContainers(dir / "a.omf", dir / "b.omf", {.hashes = hashes});
    ASSERT_FALSE(diff.Failed());
    ASSERT_EQ(diff.entries.size(), 4u);
    const auto base = DiffBase();
    for (std::size_t i : {0u, 2u, 3u}) {
      EXPECT_EQ(diff.entries[i].a->sha256.has_value(), hashes);
      if (!hashes) continue;
      EXPECT_EQ(*diff.entries[i].a->sha256, digest(base[i].data)) << i;
      EXPECT_EQ(*diff.entries[i].b->sha256, digest(items[i].data)) << i;
    }
    EXPECT_FALSE(diff.entries[1].a->sha256);  // no data
    EXPECT_EQ(diff.entries[3].first_difference, 10u);
  }
}

TEST(ContainerDiff, EntriesSharingAnItemAreComparedOnce) {
  // B's entries 2 and 3 share one item record, as A's do; in B the shared
  // item differs. Then an entry that shares in A but not in B.
  TempDir dir;
  std::vector<TestItem> a = {{1, 2, PatternBytes(3000, 1)},
                             {2, 2, PatternBytes(3000, 2)},
                             {3, 2, PatternBytes(3000, 2), std::nullopt, 1},
                             {4, 2, PatternBytes(3000, 1), std::nullopt, 0}};
  auto b = a;
  b[1].data[5] ^= 1;
  b[3].record_of.reset();
  b[3].data = PatternBytes(3000, 1);
  BuildContainer(a).image.WriteTo(dir / "a.omf");
  BuildContainer(b).image.WriteTo(dir / "b.omf");
  const ContainerDiff diff = DiffContainers(dir / "a.omf", dir / "b.omf");
  ASSERT_FALSE(diff.Failed());
  ASSERT_EQ(diff.entries.size(), 4u);
  EXPECT_EQ(diff.entries[0].status, DiffStatus::kIdentical);
  EXPECT_EQ(diff.entries[1].status, DiffStatus::kDataChanged);
  EXPECT_EQ(diff.entries[1].first_difference, 5u);
  EXPECT_EQ(diff.entries[2].status, DiffStatus::kDataChanged);  // the same item as entry 1
  EXPECT_EQ(diff.entries[2].first_difference, 5u);
  EXPECT_EQ(diff.entries[3].status, DiffStatus::kIdentical);  // equal bytes, one shared, one not
}

TEST(ContainerDiff, TroubleNamesItsContainer) {
  TempDir dir;
  BuildContainer(DiffBase()).image.WriteTo(dir / "a.omf");
  auto bad = BuildContainer(DiffBase());
  // Entry 2's data chain breaks: the entries before it are compared.
  bad.image.SetLink(static_cast<std::uint32_t>((bad.data_header_pos[2] + 12) / 512), 0, 0);
  bad.image.WriteTo(dir / "bad.omf");

  ContainerDiff diff = DiffContainers(dir / "a.omf", dir / "bad.omf");
  EXPECT_TRUE(diff.Failed());
  EXPECT_FALSE(diff.Identical());
  EXPECT_EQ(diff.a_error, "");
  EXPECT_NE(diff.b_error.find("Corrupt container " + (dir / "bad.omf")), std::string::npos) << diff.b_error;
  EXPECT_EQ(diff.entries.size(), 2u);

  diff = DiffContainers(dir / "missing.omf", dir / "a.omf");
  EXPECT_EQ(diff.a_error.rfind("Cannot open file " + (dir / "missing.omf"), 0), 0u) << diff.a_error;
  EXPECT_EQ(diff.b_error, "");

  diff = DiffContainers(dir / "a.omf", dir / "./a.omf");
  EXPECT_TRUE(diff.Failed());
  EXPECT_NE(diff.error.find("are the same file"), std::string::npos) << diff.error;
}

TEST(ContainerDiff, AStopRequestEndsTheComparison) {
  TempDir dir;
  BuildContainer(DiffBase()).image.WriteTo(dir / "a.omf");
  BuildContainer(DiffBase()).image.WriteTo(dir / "b.omf");
  InterruptFlag stop;
  stop.Raise();
  EXPECT_THROW(DiffContainers(dir / "a.omf", dir / "b.omf", {.interrupt = &stop}), Interrupted);
}

// The window's Undo last replay: offered after an in-place replay, run by
// the task runner, its words for the results pane and for a refusal.
TEST(ReplayUndoTest, TakesTheReplayBackOnceAndThenSaysThereIsNothingLeft) {
  TempDir dir;
  const std::string c = dir / "c.omf";
  BuildContainer({{1, 25, PatternBytes(3000, 1)}}).image.WriteTo(c);
  const Bytes original = testing::ReadFileBytes(c);
  EXPECT_FALSE(CanUndoReplay(c));
  testing::WriteFileBytes(dir / "new.dat", PatternBytes(2000, 2));
  {
    auto file = container::ContainerFile::Open(c, OpenMode::kReadWrite);
    container::ReplayObserver quiet;
    container::ReplaceItemsInPlace(file, container::FixedPlan({container::EntryPlan::File(dir / "new.dat")}), quiet);
  }
  ASSERT_TRUE(CanUndoReplay(c));
  EXPECT_TRUE(UndoQuestion(c).starts_with("Take the last replay of c.omf back?"));

  InlineTaskRunner runner;
  ReplayUndo undo(runner);
  std::vector<std::pair<bool, std::string>> results;
  const auto note = [&](bool done, const std::string& text) { results.emplace_back(done, text); };
  ASSERT_TRUE(undo.Start(c, note));
  EXPECT_FALSE(undo.Busy());
  ASSERT_TRUE(undo.Start(c, note));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].first);
  EXPECT_EQ(results[0].second.rfind("Took back the last replay of c.omf: ", 0), 0u) << results[0].second;
  EXPECT_EQ(testing::ReadFileBytes(c), original);
  EXPECT_FALSE(CanUndoReplay(c));
  EXPECT_FALSE(results[1].first);
  EXPECT_EQ(results[1].second.rfind("Cannot undo the last replay of " + c + ": it has no undo record", 0), 0u)
      << results[1].second;
}

}  // namespace
}  // namespace omf::app
