// The processing run: manifest lines, result.log, dispatch by input kind,
// Total positions, keep-going and stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/processing_run.h"
#include "platform/error.h"
#include "support/container_builder.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::app {
namespace {

using testing::BuildContainer;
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
  auto r = ProcessInputs(manifest::kFormatInPlace, {P("a.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_EQ(r.done, 2u);
  EXPECT_TRUE(r.saved_manifest);
  EXPECT_EQ(ReadFileText(P("result.log")),
            "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n" + P("0001.dat") + "\r\nNULL\r\n" + P("001A.dat") +
                "\r\n#Format: OMF\r\n#Source: " + P("b.omf") + "\r\n" + P("0003.dat") + "\r\n");
  EXPECT_EQ(rec_.events, (std::vector<std::string>{"start 0/2", "start 1/2"}));
}

TEST_F(RunTest, TotalMovesByInputAndNeverShowsHundred) {
  ProcessInputs(manifest::kFormatInPlace, {P("b.omf"), P("b.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_EQ(rec_.totals, (std::vector<int>{0, 0, 33, 66}));
}

TEST_F(RunTest, AnErrorEndsTheRunWithoutResultLog) {
  EXPECT_THROW(ProcessInputs(manifest::kFormatInPlace, {P("a.omf"), P("bad.omf"), P("b.omf")}, ctx_, rec_), Error);
  EXPECT_FALSE(FileExists(P("result.log")));
  EXPECT_FALSE(FileExists(P("0003.dat")));  // the third container was never reached
}

TEST_F(RunTest, KeepGoingLeavesTheFailedInputOut) {
  RunOptions options;
  options.keep_going = true;
  auto r = ProcessInputs(manifest::kFormatInPlace, {P("bad.omf"), P("b.omf"), P("missing.omf")}, ctx_, rec_, options);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(r.failed, 2u);
  EXPECT_EQ(ReadFileText(P("result.log")), "#Format: OMF\r\n#Source: " + P("b.omf") + "\r\n" + P("0003.dat") + "\r\n");
}

TEST_F(RunTest, StopBetweenInputsSavesWhatIsComplete) {
  rec_.stop_after_inputs = 1;
  auto r = ProcessInputs(manifest::kFormatInPlace, {P("a.omf"), P("b.omf")}, ctx_, rec_);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(ctx_.manifest.Count(), 5);
  EXPECT_NE(ReadFileText(P("result.log")).find("a.omf"), std::string::npos);
  EXPECT_FALSE(FileExists(P("0003.dat")));
}

TEST_F(RunTest, ManifestInputsAreInterpretedAndWriteNoResultLog) {
  // Extract, then replay the manifest: once as a log file, once through a
  // project-list line with an empty line beside it.
  ProcessInputs(manifest::kFormatInPlace, {P("a.omf")}, ctx_, rec_);
  const std::string log = ReadFileText(P("result.log"));
  WriteFileText(P("edit.log"), log);
  std::filesystem::remove(P("result.log"));
  for (auto mode : {manifest::kFormatLogFile, manifest::kFormatProjectList}) {
    auto r = ProcessInputs(mode, {P("edit.log")}, ctx_, rec_);
    EXPECT_EQ(r.replaced, 1u);  // the type 25 item; type 2 and 19 pass over
    EXPECT_EQ(ctx_.manifest.Lines(), (std::vector<std::string>{"#Format: ", "#Source: " + P("edit.log")}));
    EXPECT_FALSE(FileExists(P("result.log")));
  }
  // An empty input is dispatched with an empty path and fails to open.
  EXPECT_THROW(ProcessInputs(manifest::kFormatProjectList, {""}, ctx_, rec_), Error);
  EXPECT_EQ(ctx_.manifest.Get(1), "#Source: ");
}

// A full disk while result.log is written: the previous one survives, and
// the error says why.
TEST_F(RunTest, AResultLogThatCannotBeWrittenLeavesThePreviousOne) {
  WriteFileText(P("result.log"), "previous");
  testing::StepFault fault(FaultSite::kWrite, "/result.log", 1);
  testing::InjectedFaults installed(fault);
  try {
    ProcessInputs(manifest::kFormatInPlace, {P("a.omf")}, ctx_, rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Stream write error: No space left on device");
  }
  EXPECT_EQ(ReadFileText(P("result.log")), "previous");
}

// An extraction whose result.log would replace one of its inputs is
// refused before anything is written.
TEST_F(RunTest, AResultLogThatIsAnInputIsRefusedFirst) {
  WriteFileText(P("result.log"), "#Format: OMF\r\n");
  try {
    ProcessInputs(manifest::kFormatInPlace, {P("a.omf"), P("result.log")}, ctx_, rec_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + P("result.log") + ": it is one of this run's inputs");
  }
  EXPECT_FALSE(FileExists(P("0001.dat")));
  EXPECT_EQ(ReadFileText(P("result.log")), "#Format: OMF\r\n");
}

// Interrupted inside a container: its lines are left out; result.log is
// written with the inputs completed before it only when asked to.
TEST_F(RunTest, AnInterruptionLeavesTheInterruptedContainerOut) {
  struct InterruptSecond : Recorder {
    InterruptFlag* flag = nullptr;
    void InputStarted(std::size_t i, std::size_t n, const std::string& p) override {
      Recorder::InputStarted(i, n, p);
      if (i == 1) flag->Raise();
    }
  };
  for (bool save : {false, true}) {
    SCOPED_TRACE(save);
    std::filesystem::remove(P("result.log"));
    InterruptFlag flag;
    InterruptSecond rec;
    rec.flag = &flag;
    RunOptions options;
    options.replay.interrupt = &flag;
    options.save_manifest_when_interrupted = save;
    const auto r = ProcessInputs(manifest::kFormatInPlace, {P("a.omf"), P("b.omf"), P("a.omf")}, ctx_, rec, options);
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.done, 1u);
    EXPECT_EQ(r.interrupted_input, P("b.omf"));
    EXPECT_EQ(r.saved_manifest, save);
    EXPECT_EQ(FileExists(P("result.log")), save);
    if (save) EXPECT_EQ(ReadFileText(P("result.log")).find("b.omf"), std::string::npos);
  }
}

// What a run leaves in its folder: every file's name and bytes, with the
// folder's own path taken out of the text files.
std::map<std::string, std::string> FolderContent(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string text = ReadFileText(e.path());
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "<out>");
    content[e.path().filename()] = text;
  }
  return content;
}

// Several workers give what one gives: the same files under the same
// names, the same result.log, the same failures.
TEST_F(RunTest, ParallelExtractionGivesWhatOneWorkerGives) {
  BuildContainer({{1, 2, PatternBytes(3000, 5)}, {0x1A, 25, PatternBytes(7, 6)}}).image.WriteTo(P("c.omf"));
  BuildContainer({{1, 90, PatternBytes(900, 7)}, {2, 2, PatternBytes(1, 8)}}).image.WriteTo(P("d.omf"));
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    bool keep_going;
  };
  const Case cases[] = {
      {"ids shared across containers", {"a.omf", "b.omf", "c.omf", "d.omf", "a.omf"}, false},
      {"a failing container, keep going", {"a.omf", "bad.omf", "c.omf", "missing.omf", "d.omf"}, true},
      {"a failing container ends the run", {"c.omf", "d.omf", "bad.omf", "a.omf", "b.omf"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> inputs;
    for (const auto& name : c.inputs) inputs.push_back(P(name));
    std::vector<std::map<std::string, std::string>> outcomes;
    std::vector<std::string> errors;
    for (unsigned jobs : {1u, 3u}) {
      const std::string out = P("out-" + std::to_string(jobs));
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      RunContext ctx;
      ctx.output_folder = out;
      RunOptions options;
      options.jobs = jobs;
      options.keep_going = c.keep_going;
      Recorder rec;
      std::string error;
      try {
        const auto r = ProcessInputs(manifest::kFormatInPlace, inputs, ctx, rec, options);
        error = std::to_string(r.done) + " done, " + std::to_string(r.failed) + " failed";
      } catch (const Error& e) {
        error = e.what();
      }
      errors.push_back(error);
      outcomes.push_back(FolderContent(out));
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_TRUE(outcomes[0] == outcomes[1]);
    EXPECT_FALSE(outcomes[0].empty());
  }
}

}  // namespace
}  // namespace omf::app
