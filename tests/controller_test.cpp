// The window's commands and run through a substitute window: the input
// list commands, the enabled-state table, the run's dialogs, boxes, bars
// and labels, Stop, Save results and closing during a run; and the item
// browser's commands through a substitute browser window.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include "app/browser_controller.h"
#include "app/input_list_commands.h"
#include "app/manifest_status.h"
#include "app/output_folder.h"
#include "app/preview_text.h"
#include "app/replace_decision.h"
#include "app/run_controller.h"
#include "container/extract.h"
#include "platform/byte_size.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/container_builder.h"
#include "support/extract_all.h"
#include "support/fake_browser.h"
#include "support/fake_window.h"
#include "support/temp_dir.h"

namespace omf::app {
namespace {

using testing::BuildContainer;
using testing::Bytes;
using testing::FakeBrowser;
using testing::FakeWindow;
using testing::FileExists;
using testing::PatternBytes;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

class Controller : public ::testing::Test {
 protected:
  Controller() : commands_(win_, state_), run_(win_, state_, executor_) {}
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directories(dir_ / "out");
    BuildContainer({{1, 25, PatternBytes(100, 1)}, {2, 19, {}}, {0x1A, 2, PatternBytes(20, 2)}})
        .image.WriteTo(dir_ / "a.omf");
    BuildContainer({{3, 2, PatternBytes(5, 3)}}).image.WriteTo(dir_ / "b.omf");
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  std::string P(const std::string& name) const { return dir_ / name; }
  void AddContainers(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const auto& n : names) files.push_back(P(n));
    win_.input_answers.push_back({kFilterContainers, files});
    commands_.Add();
  }

  TempDir dir_;
  std::filesystem::path old_cwd_;
  FakeWindow win_;
  WindowState state_;
  InlineExecutor executor_;
  InputListCommands commands_;
  RunController run_;
};

// ---- Input list commands and their enabled states ----

TEST(InputKind, EachFilterOfTheAddDialogStandsForOneKind) {
  const std::pair<int, InputKind> cases[] = {{kFilterContainers, InputKind::kContainers},
                                             {kFilterProjectLists, InputKind::kProjectLists},
                                             {kFilterLogFiles, InputKind::kManifests},
                                             {0, InputKind::kNone},
                                             {4, InputKind::kNone}};
  for (auto [position, kind] : cases) EXPECT_EQ(InputKindFor(position), kind) << position;
}

TEST_F(Controller, AddAppendsOrReplacesByKind) {
  WriteFileText(P("p.lst"), "x.log\r\n\r\ny.log");
  WriteFileText(P("q.lst"), "z.log\n");
  struct Step {
    int filter;
    std::vector<std::string> files;
    std::vector<std::string> list;
    InputKind kind;
  };
  const Step steps[] = {
      {kFilterContainers, {"a.omf", "b.omf"}, {"a.omf", "b.omf"}, InputKind::kContainers},
      {kFilterContainers, {"a.omf"}, {"a.omf", "b.omf", "a.omf"}, InputKind::kContainers},  // duplicates kept
      {kFilterLogFiles, {"m.log"}, {"m.log"}, InputKind::kManifests},                       // kind changed: cleared
      {kFilterProjectLists, {P("p.lst"), P("q.lst")}, {"x.log", "", "y.log"}, InputKind::kProjectLists},
      {kFilterProjectLists, {P("q.lst")}, {"z.log"}, InputKind::kProjectLists},  // replaces again
  };
  for (const auto& s : steps) {
    win_.input_answers.push_back({s.filter, s.files});
    commands_.Add();
    EXPECT_EQ(win_.list, s.list);
    EXPECT_EQ(state_.input_kind, s.kind);
    EXPECT_EQ(win_.ListButtons(), "1111");
  }
  // The dialog opens with the filter accepted last.
  EXPECT_EQ(win_.input_dialogs_opened_with, (std::vector<int>{1, 1, 1, 3, 2}));
}

// The Add dialog opens where it was left, with the filter chosen last;
// into an empty list a file's kind comes from its name, not the filter.
TEST_F(Controller, AddRemembersItsFolderAndFilterAndAnEmptyListTakesTheFilesKind) {
  std::filesystem::create_directories(P("logs"));
  WriteFileText(P("logs/r.log"), "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n");
  win_.input_answers.push_back({kFilterLogFiles, {P("logs/r.log")}});
  commands_.Add();
  commands_.Add();  // cancelled
  EXPECT_EQ(win_.input_dialogs_opened_in, (std::vector<std::string>{"", P("logs")}));
  EXPECT_EQ(win_.input_dialogs_opened_with, (std::vector<int>{kFilterContainers, kFilterLogFiles}));

  // After Clear all, a container typed under the log-file filter is taken
  // as a container; into a list that is not empty it is refused.
  commands_.ClearAll();
  win_.results.clear();
  win_.input_answers.push_back({kFilterLogFiles, {P("a.omf")}});
  commands_.Add();
  EXPECT_EQ(win_.list, std::vector<std::string>{P("a.omf")});
  EXPECT_EQ(state_.input_kind, InputKind::kContainers);
  EXPECT_TRUE(win_.results.empty());
  win_.input_answers.push_back({kFilterLogFiles, {P("b.omf")}});
  commands_.Add();
  EXPECT_EQ(win_.list, std::vector<std::string>{P("a.omf")});
  EXPECT_EQ(win_.results, std::vector<std::string>{"Ignored, not a log file: b.omf"});
}

TEST_F(Controller, EnabledStatesFollowTheList) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::string buttons;  // SaveList RemLog ClearAll Process
    std::vector<std::string> list;
  };
  WriteFileText(P("empty.lst"), "");
  const Case cases[] = {
      {"cancel with an empty list", [&] { commands_.Add(); }, "0000", {}},
      {"add containers",
       [&] {
         AddContainers({"a.omf", "b.omf", "a.omf", "b.omf"});
       },
       "1111",
       {P("a.omf"), P("b.omf"), P("a.omf"), P("b.omf")}},
      {"cancel with items", [&] { commands_.Add(); }, "1111", {P("a.omf"), P("b.omf"), P("a.omf"), P("b.omf")}},
      {"remove the first three",
       [&] {
         win_.selected = {0, 1, 2};
         commands_.Remove();
       },
       "1111",
       {P("b.omf")}},
      {"empty project list over containers: Clear all stays on",
       [&] {
         win_.input_answers.push_back({kFilterProjectLists, {P("empty.lst")}});
         commands_.Add();
       },
       "0010",
       {}},
      {"add again", [&] { AddContainers({"a.omf"}); }, "1111", {P("a.omf")}},
      {"clear all", [&] { commands_.ClearAll(); }, "0000", {}},
      {"add after clear", [&] { AddContainers({"b.omf"}); }, "1111", {P("b.omf")}},
      {"remove everything",
       [&] {
         win_.selected = {0};
         commands_.Remove();
       },
       "0000",
       {}},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(win_.ListButtons(), c.buttons) << c.name;
    EXPECT_EQ(win_.list, c.list) << c.name;
    EXPECT_TRUE(win_.enabled.at(Button::kAddLog) && win_.enabled.at(Button::kExit)) << c.name;
  }
  EXPECT_EQ(win_.current, -1);  // no item current after removing all
}

TEST_F(Controller, RemoveMakesTheLastItemCurrent) {
  AddContainers({"a.omf", "b.omf", "a.omf", "b.omf"});
  win_.selected = {1, 3};
  commands_.Remove();
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("a.omf"), P("a.omf")}));
  EXPECT_EQ(win_.current, 1);
  EXPECT_TRUE(win_.selected.empty());
}

TEST_F(Controller, SaveListAndLoadItBackAsAProjectList) {
  AddContainers({"a.omf", "b.omf"});
  win_.list.push_back("");  // an empty item survives the round trip
  win_.save_answers.push_back(P("saved.lst"));
  commands_.SaveList();
  EXPECT_EQ(ReadFileText(P("saved.lst")), P("a.omf") + "\r\n" + P("b.omf") + "\r\n\r\n");
  EXPECT_EQ(win_.boxes,
            std::vector<std::string>{"Operation status|The list of 3 containers was saved to " + P("saved.lst")});
  // One that cannot be written says why, and confirms nothing.
  win_.boxes.clear();
  win_.save_answers.push_back(P("no/such/folder/x.lst"));
  commands_.SaveList();
  EXPECT_TRUE(win_.boxes.empty());
  ASSERT_EQ(win_.errors.size(), 1u);
  win_.errors.clear();
  win_.input_answers.push_back({kFilterProjectLists, {P("saved.lst")}});
  commands_.Add();
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("a.omf"), P("b.omf"), ""}));
  EXPECT_EQ(state_.input_kind, InputKind::kProjectLists);
  // An unreadable list is reported; the list and its buttons stay as they were.
  win_.input_answers.push_back({kFilterProjectLists, {P("missing.lst")}});
  commands_.Add();
  EXPECT_EQ(win_.errors,
            std::vector<std::string>{"Cannot open file " + P("missing.lst") + ": No such file or directory"});
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("a.omf"), P("b.omf"), ""}));
  EXPECT_EQ(win_.ListButtons(), "1111");
}

TEST_F(Controller, DroppedFilesTakeTheirKindAndTheOthersAreReported) {
  EXPECT_TRUE(commands_.Drop({P("notes.txt"), P("a.omf"), P("m.log"), P("B.OMF")}));
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("a.omf"), P("B.OMF")}));
  EXPECT_EQ(state_.input_kind, InputKind::kContainers);
  EXPECT_EQ(win_.results,
            (std::vector<std::string>{"Ignored, not a container: notes.txt", "Ignored, not a container: m.log"}));
  win_.results.clear();
  EXPECT_TRUE(commands_.Drop({P("m.log")}));
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("m.log")}));
  EXPECT_EQ(state_.filter_position, kFilterLogFiles);
  EXPECT_EQ(win_.results,
            std::vector<std::string>{"Replaced the list's 2 containers: the list holds inputs of one kind"});
  win_.results.clear();
  EXPECT_FALSE(commands_.Drop({P("notes.txt")}));
  EXPECT_EQ(win_.results, std::vector<std::string>{"Ignored, not a container, project list or log file: notes.txt"});
  EXPECT_EQ(win_.list, (std::vector<std::string>{P("m.log")}));

  // During a run nothing is added, and the results pane says so.
  AddContainers({"a.omf"});
  win_.on_enable = [&](Button b, bool on) {
    if (b == Button::kStop && on) {
      EXPECT_FALSE(commands_.Drop({P("b.omf"), P("c.omf")}));
    }
  };
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.list, std::vector<std::string>{P("a.omf")});
  EXPECT_EQ(win_.results.front(), "Not added while a run is in progress: b.omf, c.omf");
}

TEST_F(Controller, AddSaysWhatItLeavesOutOrReplaces) {
  WriteFileText(P("p.lst"), "x.log\r\n");
  WriteFileText(P("q.lst"), "y.log\r\n");
  // A project list typed under the log-file filter is not taken as a log.
  win_.input_answers.push_back({kFilterLogFiles, {P("m.log"), P("x.lst")}});
  commands_.Add();
  EXPECT_EQ(win_.list, std::vector<std::string>{P("m.log")});
  EXPECT_EQ(win_.results, std::vector<std::string>{"Ignored, not a log file: x.lst"});
  // One project list at a time; the list it replaces is named.
  win_.results.clear();
  win_.input_answers.push_back({kFilterProjectLists, {P("p.lst"), P("q.lst")}});
  commands_.Add();
  EXPECT_EQ(win_.list, std::vector<std::string>{"x.log"});
  EXPECT_EQ(win_.results,
            (std::vector<std::string>{"Ignored, one project list is loaded at a time: q.lst",
                                      "Replaced the list's 1 log file: the list holds inputs of one kind"}));
  win_.results.clear();
  win_.input_answers.push_back({kFilterProjectLists, {P("q.lst")}});
  commands_.Add();
  EXPECT_EQ(win_.results, std::vector<std::string>{"Replaced the list's 1 item of p.lst by the lines of q.lst"});
  // Nothing of the chosen kind: nothing changes.
  win_.results.clear();
  win_.input_answers.push_back({kFilterContainers, {P("z.log")}});
  commands_.Add();
  EXPECT_EQ(win_.list, std::vector<std::string>{"y.log"});
  EXPECT_EQ(state_.input_kind, InputKind::kProjectLists);
  EXPECT_EQ(win_.results, std::vector<std::string>{"Ignored, not a container: z.log"});
  EXPECT_EQ(win_.ListButtons(), "1111");
}

// ---- The run ----

TEST_F(Controller, ARootOrHomeOutputFolderIsAskedFor) {
#ifdef _WIN32
  EXPECT_EQ(WideFolderReason(P("out").substr(0, 3)), "the root of a file system");  // "C:\"
#else
  EXPECT_EQ(WideFolderReason("/"), "the root of a file system");
#endif
  EXPECT_EQ(WideFolderReason(P("out")), "");
#ifndef _WIN32
  std::filesystem::create_directories(P("home"));
  const char* was = std::getenv("HOME");
  const std::string old_home = was ? was : "";
  ::setenv("HOME", P("home").c_str(), 1);
  EXPECT_EQ(WideFolderReason(P("home")), "your home folder");
  AddContainers({"a.omf"});
  win_.folder_answers.push_back(P("home"));
  win_.yes_answer = false;
  run_.Process();
  EXPECT_EQ(win_.questions, std::vector<std::string>{P("home") + " is your home folder. Write the item files and "
                                                                 "result.log straight into it?"});
  EXPECT_FALSE(FileExists(P("home/result.log")));
  EXPECT_FALSE(FileExists(P("home/0001.dat")));
  EXPECT_TRUE(win_.boxes.empty());
  if (was) ::setenv("HOME", old_home.c_str(), 1);
#endif
}

TEST_F(Controller, EmptyListOrCancelledFolder) {
  run_.Process();
  EXPECT_TRUE(win_.boxes.empty());
  EXPECT_TRUE(win_.folder_dialogs_opened_at.empty());

  AddContainers({"a.omf"});
  win_.results = {"typed by the user"};
  state_.run.manifest.Add("stale");
  run_.Process();  // no folder answer: cancelled
  EXPECT_TRUE(win_.results.empty());
  EXPECT_EQ(state_.run.manifest.Count(), 0);
  EXPECT_EQ(win_.extracted, "Extracted: 0");  // untouched
  EXPECT_EQ(win_.boxes, std::vector<std::string>{"Process status:|Operation complete!"});
  EXPECT_FALSE(FileExists(P("result.log")));
}

TEST_F(Controller, ContainerRunShowsProgressAndWritesResultLog) {
  AddContainers({"a.omf", "b.omf", "b.omf"});
  std::vector<std::string> during;
  win_.on_enable = [&](Button b, bool on) {
    if (b == Button::kStop && on) during.push_back(win_.ListButtons() + (win_.enabled.at(Button::kAddLog) ? "1" : "0"));
  };
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(during, (std::vector<std::string>(3, "00000")));  // list commands off while running
  EXPECT_EQ(win_.ListButtons(), "1111");                      // and back on afterwards
  EXPECT_TRUE(win_.enabled.at(Button::kAddLog));
  EXPECT_FALSE(win_.enabled.at(Button::kStop));
  EXPECT_EQ(win_.totals, (std::vector<int>{0, 0, 0, 33, 66, 0}));
  EXPECT_EQ(win_.extracted, "");
  EXPECT_EQ(win_.progress, 0);
  // b.omf given twice: its item file is written once, and named twice.
  EXPECT_EQ(win_.results, std::vector<std::string>{"Total 125 bytes extracted."});
  EXPECT_TRUE(win_.enabled.at(Button::kSaveLog));  // Results holds a line
  EXPECT_EQ(win_.boxes, std::vector<std::string>{"Process status:|Operation complete!"});
  const std::string log = ReadFileText(P("out/result.log"));
  EXPECT_EQ(log.rfind("#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n" + P("out/0001.dat") + "\r\nNULL\r\n", 0), 0u);
  EXPECT_NE(std::filesystem::current_path(), P("out"));  // the run never moves the current directory
  // The next run's folder dialog opens in the last output folder.
  run_.Process();
  EXPECT_EQ(win_.folder_dialogs_opened_at.back(), P("out"));
}

// Process proposes the last output folder, else the first input's; a log
// file with relative item paths, its own folder, where they lead. The
// advice for item files found beside a log is in the window's words.
TEST_F(Controller, TheProposedOutputFolderAndTheAdviceAboutIt) {
  AddContainers({"a.omf"});
  run_.Process();  // cancelled
  EXPECT_EQ(win_.folder_dialogs_opened_at.back(), dir_.path());
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  std::filesystem::create_directories(P("logs"));
  testing::WriteFileBytes(P("logs/0001.dat"), PatternBytes(100, 1));
  WriteFileText(P("logs/whole.log"), "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n" + P("logs/0001.dat") + "\r\n");
  WriteFileText(P("logs/relative.log"), "#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n0001.dat\r\nNULL\r\n");
  const std::pair<const char*, std::string> cases[] = {{"logs/whole.log", P("out")}, {"logs/relative.log", P("logs")}};
  for (const auto& [log, proposed] : cases) {
    win_.input_answers.push_back({kFilterLogFiles, {P(log)}});
    commands_.Add();
    run_.Process();
    EXPECT_EQ(win_.folder_dialogs_opened_at.back(), proposed) << log;
  }

  // Replayed from elsewhere, the relative log's item files are not found.
  std::filesystem::create_directories(P("elsewhere"));
  win_.folder_answers.push_back(P("elsewhere"));
  run_.Process();
  ASSERT_EQ(win_.errors.size(), 1u);
  EXPECT_NE(win_.errors[0].find(
                "0001.dat lies beside the manifest, in " + P("logs") +
                ": choose that folder in Select Directory when you process the log file, to take the item files "
                "from there"),
            std::string::npos)
      << win_.errors[0];
  EXPECT_EQ(win_.errors[0].find("omf replay"), std::string::npos);
}

TEST_F(Controller, StopEndsTheRunInsideTheCurrentContainer) {
  // b.omf has one item, a.omf two: Stop after a.omf's first item file.
  AddContainers({"b.omf", "a.omf", "b.omf"});
  win_.on_extracted = [&](const std::string& text) {
    if (text == "Extracted: 2") run_.Stop();
  };
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_FALSE(win_.enabled.at(Button::kStop));
  // The pane says what is on disk.
  EXPECT_EQ(win_.results.front(), "Stopped during a.omf: the item file of it written before the stop stays in " +
                                      P("out") + ", in no result.log; result.log lists b.omf, completed before it.");
  EXPECT_TRUE(FileExists(P("out/0001.dat")));   // written before the stop
  EXPECT_FALSE(FileExists(P("out/001A.dat")));  // the next item was not
  EXPECT_EQ(ReadFileText(P("out/result.log")),
            "#Format: OMF\r\n#Source: " + P("b.omf") + "\r\n" + JoinPath(P("out"), "0003.dat") + "\r\n");
  EXPECT_EQ(win_.boxes, std::vector<std::string>{"Process status:|Operation complete!"});

  // The next run is not stopped by the last one's request.
  win_.on_extracted = nullptr;
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_TRUE(FileExists(P("out/001A.dat")));
  EXPECT_NE(ReadFileText(P("out/result.log")).find("a.omf"), std::string::npos);

  // Stopped inside the first container, before its first item file: no
  // item file and no result.log from this run, in a fresh folder and in
  // one with an earlier extraction's.
  for (const char* folder : {"fresh", "out"}) {
    std::filesystem::create_directories(P(folder));
    commands_.ClearAll();
    AddContainers({"a.omf"});
    win_.results.clear();
    win_.on_extracted = nullptr;
    win_.on_enable = [&](Button b, bool on) {
      if (b == Button::kStop && on) run_.Stop();
    };
    win_.folder_answers.push_back(P(folder));
    run_.Process();
    win_.on_enable = nullptr;
    ASSERT_FALSE(win_.results.empty());
    EXPECT_EQ(win_.results.front(),
              std::string("Stopped during a.omf: no item file of it was left; no result.log was written") +
                  (folder == std::string("out") ? " (the earlier one stays, and the files it names are as they were)."
                                                : "."));
    EXPECT_EQ(FileExists(P(folder) + "/result.log"), folder == std::string("out"));
  }
}

TEST_F(Controller, CurrentMessageNamesThePhaseAndTheBarMovesInBoth) {
  AddContainers({"a.omf", "b.omf"});
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.messages, (std::vector<std::string>{"Checking a.omf\u2026", "Extracting a.omf\u2026",
                                                     "Checking b.omf\u2026", "Extracting b.omf\u2026", ""}));
  // Per container: the check to its end, then the bytes of its item files
  // (a.omf: 100 of 120 bytes, then the other 20).
  EXPECT_EQ(win_.progresses, (std::vector<int>{0, 100, 0, 83, 100, 0, 100, 0, 100, 0}));
}

TEST_F(Controller, AnErrorIsShownAndEndsTheRun) {
  // Every container is opened before the first item file: one that cannot
  // be ends the run with nothing written, wherever it stands in the list.
  AddContainers({"a.omf", "missing.omf", "b.omf"});
  const std::string message = "Cannot open file " + P("missing.omf") + ": No such file or directory";
  for (const std::vector<std::string>& list : {std::vector<std::string>{P("a.omf"), P("missing.omf"), P("b.omf")},
                                               std::vector<std::string>{P("missing.omf"), P("a.omf")}}) {
    win_.list = list;
    win_.errors.clear();
    win_.results.clear();
    win_.folder_answers.push_back(P("out"));
    run_.Process();
    EXPECT_EQ(win_.errors, std::vector<std::string>{message});
    EXPECT_EQ(win_.results, std::vector<std::string>{message});
    EXPECT_FALSE(FileExists(P("out/result.log")));
    EXPECT_FALSE(FileExists(P("out/0001.dat")));
    EXPECT_TRUE(win_.boxes.empty());  // no "Operation complete!"
    EXPECT_EQ(win_.current_message, "");
    EXPECT_EQ(win_.extracted, "");
    EXPECT_EQ(win_.progress, 0);
    EXPECT_EQ(win_.total, 0);
    EXPECT_EQ(win_.ListButtons(), "1111");
    EXPECT_FALSE(win_.enabled.at(Button::kStop));
  }
}

// A container that fails part-way ends the run as a stop does: result.log
// lists the containers completed before it, and the results say so.
TEST_F(Controller, AFailingContainerLeavesResultLogWithTheCompletedOnes) {
  auto bad = BuildContainer({{4, 2, PatternBytes(5, 3)}});
  bad.image.Put32(4, 12);  // BlockSize below the minimum
  bad.image.WriteTo(P("bad.omf"));
  AddContainers({"a.omf", "bad.omf", "b.omf"});
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  ASSERT_EQ(win_.errors.size(), 1u);
  // The pane says what became of result.log, and the phase texts are gone.
  EXPECT_EQ(win_.results.back(),
            "result.log lists a.omf, completed before bad.omf failed; bad.omf is left out of it, since its "
            "extraction did not complete.");
  EXPECT_EQ(win_.current_message, "");
  const std::string log = ReadFileText(P("out/result.log"));
  EXPECT_EQ(log.rfind("#Format: OMF\r\n#Source: " + P("a.omf") + "\r\n", 0), 0u) << log;
  EXPECT_EQ(log.find("bad.omf"), std::string::npos);
  EXPECT_FALSE(FileExists(P("out/0003.dat")));
}

TEST_F(Controller, ReplayWarningsReachTheResults) {
  AddContainers({"a.omf"});
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  testing::WriteFileBytes(P("out/0001.dat"), PatternBytes(101, 9));  // longer than the item
  win_.input_answers.push_back({kFilterLogFiles, {P("out/result.log")}});
  commands_.Add();
  win_.results.clear();
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  ASSERT_FALSE(win_.results.empty());
  EXPECT_NE(win_.results[0].find("is 101 bytes, longer than the 100 bytes"), std::string::npos) << win_.results[0];
  EXPECT_EQ(win_.boxes.back(), "Process status:|Operation complete!");
}

TEST_F(Controller, SaveResultsWritesRichTextAndNamesTheFile) {
  win_.results = {"line {one}", "back\\slash", "caf\xC3\xA9"};
  win_.enabled[Button::kSaveLog] = true;
  win_.save_answers.push_back(P("results.txt"));
  run_.SaveResults();
  const std::string rtf = ReadFileText(P("results.txt"));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("line \\{one\\}\\par"), std::string::npos);
  EXPECT_NE(rtf.find("back\\\\slash"), std::string::npos);
  EXPECT_NE(rtf.find("caf\\u233?"), std::string::npos);
  EXPECT_EQ(win_.boxes, std::vector<std::string>{"Operation status|The results were saved to " + P("results.txt")});
  EXPECT_FALSE(win_.enabled.at(Button::kSaveLog));

  win_.enabled[Button::kSaveLog] = true;
  win_.save_answers.push_back(P("no/such/folder/r.txt"));
  run_.SaveResults();
  EXPECT_EQ(win_.errors.size(), 1u);
  EXPECT_TRUE(win_.enabled.at(Button::kSaveLog));
  EXPECT_EQ(win_.boxes.size(), 1u);
}

TEST_F(Controller, ClosingDuringARunStopsItAndQuitsWithoutTheCompletionBox) {
  EXPECT_TRUE(run_.CloseRequested());  // no run: close at once
  AddContainers({"a.omf", "b.omf"});
  bool asked = false;
  win_.on_enable = [&](Button b, bool on) {
    if (b == Button::kStop && on && !asked) {
      asked = true;
      EXPECT_FALSE(run_.CloseRequested());
    }
  };
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.questions, std::vector<std::string>{kCloseQuestion});
  EXPECT_EQ(win_.quits, 1);
  EXPECT_TRUE(win_.boxes.empty());
  EXPECT_FALSE(FileExists(P("out/0001.dat")));  // stopped inside the first container
}

// Extracting again into a folder that holds result.log asks first: edited
// item files there would be overwritten.
TEST_F(Controller, ExtractingOverAnEarlierExtractionAsksFirst) {
  AddContainers({"a.omf"});
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  ASSERT_TRUE(FileExists(P("out/result.log")));
  EXPECT_TRUE(win_.questions.empty());
  testing::WriteFileText(P("out/0001.dat"), "edited");

  win_.yes_answer = false;
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.questions, std::vector<std::string>{kOverwriteQuestion});
  EXPECT_EQ(testing::ReadFileText(P("out/0001.dat")), "edited");

  win_.yes_answer = true;
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.questions.size(), 2u);
  EXPECT_NE(testing::ReadFileText(P("out/0001.dat")), "edited");
}

// Starts runs and ends them when the test says so.
class ManualExecutor final : public RunExecutor {
 public:
  void Start(Work work, RunListener& ui, Done done) override {
    work_ = std::move(work);
    ui_ = &ui;
    done_ = std::move(done);
  }
  void EndRun() {
    InlineExecutor inline_executor;
    inline_executor.Start(std::exchange(work_, nullptr), *ui_, done_);
  }

 private:
  Work work_;
  RunListener* ui_ = nullptr;
  Done done_;
};

TEST_F(Controller, AStopAndQuitAnswerAppliesOnlyToTheRunItWasAskedAbout) {
  ManualExecutor executor;
  RunController run(win_, state_, executor);
  AddContainers({"a.omf"});
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    win_.boxes.clear();
    win_.folder_answers.push_back(P("out"));
    run.Process();
    // The run ends while the question is open.
    win_.rewordings.clear();
    win_.on_question = [&](const std::string&) {
      executor.EndRun();
      EXPECT_TRUE(win_.boxes.empty());  // the completion box waits for the answer
      // The open question no longer says a run is in progress.
      EXPECT_EQ(win_.rewordings, std::vector<std::string>{kEndedQuestion});
      return yes;
    };
    EXPECT_EQ(run.CloseRequested(), yes);  // yes: the window closes now
    win_.on_question = nullptr;
    EXPECT_EQ(win_.quits, 0);
    EXPECT_EQ(win_.boxes,
              yes ? std::vector<std::string>{} : std::vector<std::string>{"Process status:|Operation complete!"});
    // The next run ends as any run does: with its box, and the window stays.
    win_.boxes.clear();
    win_.folder_answers.push_back(P("out"));
    run.Process();
    executor.EndRun();
    EXPECT_EQ(win_.boxes, std::vector<std::string>{"Process status:|Operation complete!"});
    EXPECT_EQ(win_.quits, 0);
  }
}

TEST_F(Controller, AReplayGetsOneResultsLinePerContainer) {
  AddContainers({"a.omf"});
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  testing::WriteFileBytes(P("out/0001.dat"), PatternBytes(60, 9));
  WriteFileText(P("rebuild.log"), "#Format: EOMF\r\n#Source: " + P("b.omf") + "\r\n" + P("out/0001.dat") + "\r\n");
  win_.input_answers.push_back({kFilterLogFiles, {P("out/result.log"), P("rebuild.log")}});
  commands_.Add();
  std::filesystem::create_directories(P("out2"));
  win_.folder_answers.push_back(P("out2"));
  run_.Process();
  ASSERT_EQ(win_.results.size(), 2u);
  // a.omf's item of type 2, unchanged, is counted as passed over.
  EXPECT_EQ(win_.results[0], "a.omf: 1 item replaced in place, 1 item of type 2 passed over");
  EXPECT_EQ(win_.results[1], "b.omf rebuilt into " + P("out2") + ": 1 item, " +
                                 FormatByteSize(std::filesystem::file_size(P("out2/b.omf"))));
}

TEST_F(Controller, AnEmptyProjectListLineIsNamed) {
  WriteFileText(P("x.log"), "#Format: OMF\r\n");  // replays nothing, with a warning
  WriteFileText(P("p.lst"), P("x.log") + "\r\n\r\n" + P("x.log") + "\r\n");
  win_.input_answers.push_back({kFilterProjectLists, {P("p.lst")}});
  commands_.Add();
  const std::string message = "Cannot open file (empty line 2 of " + P("p.lst") + ")";
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.errors, std::vector<std::string>{message});
  // Still line 2 of the list once the line before it is removed.
  win_.selected = {0};
  commands_.Remove();
  win_.folder_answers.push_back(P("out"));
  run_.Process();
  EXPECT_EQ(win_.errors, (std::vector<std::string>{message, message}));
  EXPECT_EQ(win_.results.back(), message);
}

// ---- The item browser ----

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "out");
    BuildContainer({{1, 25, PatternBytes(100, 1)}, {2, 19, {}}, {0x1A, 2, Text()}, {3, 25, Large()}}, {.scatter = true})
        .image.WriteTo(P("c.omf"));
  }
  static Bytes Text() {
    const std::string text = "Hello\nworld\n";
    return Bytes(text.begin(), text.end());
  }
  static Bytes Large() { return PatternBytes(200 * 1024, 3); }
  std::string P(const std::string& name) const { return dir_ / name; }
  std::unique_ptr<BrowserController> Open(const std::string& name) {
    auto browser = std::make_unique<BrowserController>(win_, runner_, P(name));
    browser->Open();
    return browser;
  }
  static std::string Line(const Bytes& data, std::uint64_t line) {
    const std::uint64_t offset = line * kHexLineBytes;
    return HexLine(offset, data.data() + offset, std::min<std::size_t>(kHexLineBytes, data.size() - offset));
  }

  TempDir dir_;
  FakeBrowser win_;
  InlineTaskRunner runner_;
};

TEST_F(Browser, OpensTheContainerIntoTheTable) {
  auto browser = Open("c.omf");
  EXPECT_EQ(win_.title, "c.omf - " + dir_.path() + " - Item browser");
  EXPECT_EQ(win_.statuses.front(), "Checking c.omf\u2026");
  ASSERT_EQ(win_.rows.size(), 4u);
  EXPECT_EQ(win_.rows[3].size, 200u * 1024);
  EXPECT_GT(win_.rows[3].blocks, 200u * 1024 / 504);
  EXPECT_EQ(win_.status, "4 entries, 3 items with data (" + FormatByteSize(100 + 12 + 200 * 1024) + ")");
  EXPECT_EQ(win_.progress_seen.back(), -1);  // hidden after the check
  EXPECT_NE(std::find(win_.progress_seen.begin(), win_.progress_seen.end(), 100), win_.progress_seen.end());
  const std::pair<BrowserAction, bool> actions[] = {{BrowserAction::kReload, true},
                                                    {BrowserAction::kStop, false},
                                                    {BrowserAction::kExtractSelected, false},
                                                    {BrowserAction::kReplaceItem, true},  // it says why
                                                    {BrowserAction::kCopyId, false}};
  for (auto [action, on] : actions) EXPECT_EQ(win_.enabled.at(action), on);
  browser->SetSelection({1}, 1);
  EXPECT_TRUE(win_.enabled.at(BrowserAction::kExtractSelected));
}

TEST_F(Browser, AContainerThatCannotBeReadShowsTheMessageExtractionGives) {
  auto bad = BuildContainer({{4, 2, PatternBytes(5, 3)}});
  bad.image.Put32(4, 12);  // BlockSize below the minimum
  bad.image.WriteTo(P("bad.omf"));
  for (const char* name : {"bad.omf", "missing.omf"}) {
    std::string expected;
    try {
      std::vector<container::ExtractedEntry> outcomes;
      container::ExtractItems(P(name), P("out"), {}, nullptr, outcomes);
    } catch (const Error& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    auto browser = Open(name);
    EXPECT_EQ(win_.failure, expected);
    EXPECT_TRUE(win_.rows.empty());
    EXPECT_TRUE(win_.errors.empty() && win_.infos.empty());  // in the window, and nothing else
    EXPECT_FALSE(win_.enabled.at(BrowserAction::kExtractSelected));
  }
}

TEST_F(Browser, PreviewShowsTheLinesAskedForAndTextAsText) {
  auto browser = Open("c.omf");
  browser->SetSelection({3}, 3);
  const Bytes large = Large();
  EXPECT_EQ(browser->PreviewLineCount(), large.size() / 16);
  EXPECT_EQ(browser->PreviewTitle(), "Entry 3 (id 0003), type 25: 204800 bytes (200.0 KiB)");
  std::string text;
  ASSERT_TRUE(browser->PreviewLine(0, text));  // the first page is read at once
  EXPECT_EQ(text, Line(large, 0));
  // A line of a later page is asked for first, then there.
  const std::uint64_t last = large.size() / 16 - 1;
  EXPECT_FALSE(browser->PreviewLine(last, text));
  ASSERT_TRUE(browser->PreviewLine(last, text));
  EXPECT_EQ(text, Line(large, last));
  EXPECT_FALSE(browser->PreviewLine(last + 1, text));
  EXPECT_FALSE(browser->PreviewText().has_value());

  browser->SetSelection({2}, 2);
  EXPECT_EQ(browser->PreviewText(), std::optional<std::string>("Hello\nworld\n"));
  EXPECT_EQ(browser->PreviewLineCount(), 1u);
  browser->SetSelection({1}, 1);
  EXPECT_EQ(browser->PreviewTitle(), "Entry 1 (id 0002), type 19: no data");
  EXPECT_EQ(browser->PreviewLineCount(), 0u);
}

TEST_F(Browser, AStatusColumnSaysWhatReplayingALogFileWouldDo) {
  {
    auto browser = Open("c.omf");
    browser->SetSelection({0, 1, 2, 3}, 0);
    win_.folder_answers.push_back(P("out"));
    browser->ExtractSelected();
  }
  const std::string log = P("out/result.log");
  ASSERT_EQ(ManifestContainers(log, P("out")), std::vector<std::string>{P("c.omf")});
  testing::WriteFileBytes(P("out/0001.dat"), PatternBytes(100, 9));  // same length: goes back in place
  WriteFileText(P("out/001A.dat"), "Hello\nWorld\n");                // type 2: only a rebuild
  const Bytes container_before = testing::ReadFileBytes(P("c.omf"));

  BrowserController browser(win_, runner_, P("c.omf"));
  browser.ShowStatusFrom(log, P("out"));
  browser.Open();
  ASSERT_EQ(win_.rows.size(), 4u);
  const std::pair<std::uint32_t, const char*> expected[] = {
      {0, "edited, goes back in place"}, {2, "edited, type 2: only a rebuild puts it back"}, {3, "unchanged"}};
  for (auto [entry, words] : expected) EXPECT_EQ(CellText(win_.rows[entry], BrowserColumn::kStatus), words) << entry;
  EXPECT_NE(win_.status.find("result.log: "), std::string::npos) << win_.status;
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), container_before);  // nothing written

  // A log file of another container says so, and the rows have no status.
  WriteFileText(P("other.log"), "#Format: OMF\r\n#Source: " + P("d.omf") + "\r\nNULL\r\n");
  BrowserController other(win_, runner_, P("c.omf"));
  other.ShowStatusFrom(P("other.log"), P("out"));
  other.Open();
  EXPECT_NE(win_.status.find("other.log does not name this container"), std::string::npos) << win_.status;
  EXPECT_FALSE(win_.rows[0].status.has_value());
}

TEST_F(Browser, ExtractSelectedWritesTheItemsAndAResultLog) {
  auto browser = Open("c.omf");
  browser->SetSelection({0, 2, 1}, 0);
  win_.folder_answers.push_back(P("out"));
  browser->ExtractSelected();
  EXPECT_EQ(ReadFileText(P("out/result.log")), "#Format: OMF\r\n#Source: " + P("c.omf") + "\r\n" + P("out/0001.dat") +
                                                   "\r\nNULL\r\n" + P("out/001A.dat") + "\r\nNULL\r\n");
  EXPECT_FALSE(FileExists(P("out/0003.dat")));
  EXPECT_EQ(win_.status, "Extracted 2 item files (112 bytes) and result.log into " + P("out"));

  // A folder that holds result.log is used only after a yes.
  WriteFileText(P("out/result.log"), "edited");
  win_.folder_answers.push_back(P("out"));
  win_.yes_answers.push_back(false);
  browser->ExtractSelected();
  EXPECT_EQ(win_.questions, std::vector<std::string>{kOverwriteQuestion});
  EXPECT_EQ(ReadFileText(P("out/result.log")), "edited");
}

TEST_F(Browser, ReplaceInPlaceAsksFirstAndKeepsABackup) {
  auto browser = Open("c.omf");
  browser->SetSelection({0}, 0);
  const Bytes before = testing::ReadFileBytes(P("c.omf"));
  const Bytes fresh = PatternBytes(60, 77);
  testing::WriteFileBytes(P("new.dat"), fresh);
  const std::string question =
      "Replace entry 0 (id 0001, 100 bytes) with new.dat (60 bytes)?\n\nThe item becomes 40 bytes shorter and keeps "
      "its blocks. The file is " +
      P("new.dat") +
      ".\n\nA backup is a copy of the whole container, written beside it as c.omf.bak before anything in it is "
      "changed.\n";
  // No: nothing is written.
  win_.file_answers.push_back(P("new.dat"));
  win_.yes_answers = {false};
  browser->ReplaceItem();
  EXPECT_EQ(win_.questions, std::vector<std::string>{question + "[x] Keep a backup"});
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), before);
  EXPECT_FALSE(FileExists(P("c.omf.bak")));

  // Yes, with the backup: the container as it was goes to c.omf.bak first.
  win_.questions.clear();
  win_.file_answers.push_back(P("new.dat"));
  browser->ReplaceItem();
  EXPECT_EQ(win_.questions, std::vector<std::string>{question + "[x] Keep a backup"});
  EXPECT_TRUE(win_.errors.empty() && win_.infos.empty());
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf.bak")), before);
  EXPECT_NE(win_.status.find("Backed up " + P("c.omf") + " to " + P("c.omf.bak")), std::string::npos) << win_.status;
  EXPECT_EQ(win_.rows.at(0).size, 60u);
  std::string text;
  ASSERT_TRUE(browser->PreviewLine(0, text));
  EXPECT_EQ(text, Line(fresh, 0));
  EXPECT_EQ(win_.status.rfind("Entry 0 (id 0001) now holds " + P("new.dat") + " (60 bytes), replaced in place. ", 0),
            0u)
      << win_.status;
  EXPECT_EQ(testing::ExtractAll(P("c.omf"), P("check")), (std::vector<Bytes>{fresh, {}, Text(), Large()}));
  EXPECT_FALSE(FileExists(P("c.omf-journal")));

  // The same file again, the box ticked: compared, not written, and so
  // not backed up either.
  win_.file_answers.push_back(P("new.dat"));
  browser->ReplaceItem();
  EXPECT_EQ(win_.status.rfind(
                "Entry 0 (id 0001) held the bytes of " + P("new.dat") + " already: it was compared, not written. ", 0),
            0u)
      << win_.status;
  EXPECT_EQ(win_.status.find("Backed up"), std::string::npos) << win_.status;
  EXPECT_FALSE(FileExists(P("c.omf.bak.1")));
  EXPECT_EQ(testing::ExtractAll(P("c.omf"), P("check2")), (std::vector<Bytes>{fresh, {}, Text(), Large()}));

  // Once more, the box unticked: no second backup; the box stays as it
  // was left.
  win_.questions.clear();
  win_.file_answers.push_back(P("new.dat"));
  win_.check_answer = false;
  browser->ReplaceItem();
  ASSERT_EQ(win_.questions.size(), 1u);
  EXPECT_TRUE(win_.questions[0].ends_with("The item keeps its size. The file is " + P("new.dat") +
                                          ".\n\nA backup is a copy of the whole container, written beside it as "
                                          "c.omf.bak.1 before anything in it is changed.\n[x] Keep a backup"))
      << win_.questions[0];
  EXPECT_EQ(win_.status.rfind(
                "Entry 0 (id 0001) held the bytes of " + P("new.dat") + " already: it was compared, not written. ", 0),
            0u)
      << win_.status;
  EXPECT_FALSE(FileExists(P("c.omf.bak.1")));
  win_.questions.clear();
  win_.file_answers.push_back(P("new.dat"));
  win_.yes_answers = {false};
  browser->ReplaceItem();
  ASSERT_EQ(win_.questions.size(), 1u);
  EXPECT_TRUE(win_.questions[0].ends_with("[ ] Keep a backup"));
}

TEST_F(Browser, UndoLastReplayIsOfferedAfterAReplaceAsksAndTakesItBack) {
  auto browser = Open("c.omf");
  EXPECT_FALSE(win_.enabled[BrowserAction::kUndoLastReplay]);  // nothing to take back yet
  const Bytes before = testing::ReadFileBytes(P("c.omf"));
  testing::WriteFileBytes(P("new.dat"), PatternBytes(60, 77));
  browser->SetSelection({0}, 0);
  win_.file_answers.push_back(P("new.dat"));
  win_.check_answer = false;
  browser->ReplaceItem();
  const Bytes replaced = testing::ReadFileBytes(P("c.omf"));
  ASSERT_NE(replaced, before);
  EXPECT_TRUE(win_.enabled[BrowserAction::kUndoLastReplay]);

  // Asked first: no leaves the container as it is.
  win_.questions.clear();
  win_.yes_answers = {false};
  browser->UndoLastReplay();
  ASSERT_EQ(win_.questions.size(), 1u);
  EXPECT_TRUE(win_.questions[0].starts_with("Take the last replay of c.omf back?")) << win_.questions[0];
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), replaced);

  // Yes: the old bytes are back, the table shows them, and there is
  // nothing more to take back.
  browser->UndoLastReplay();
  EXPECT_TRUE(win_.errors.empty()) << win_.errors.front();
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), before);
  EXPECT_EQ(win_.rows.at(0).size, 100u);
  EXPECT_TRUE(win_.status.starts_with("Took back the last replay of c.omf: ")) << win_.status;
  EXPECT_FALSE(win_.enabled[BrowserAction::kUndoLastReplay]);

  // A container changed since the replay is refused with the reason.
  win_.file_answers.push_back(P("new.dat"));
  browser->ReplaceItem();
  Bytes edited = testing::ReadFileBytes(P("c.omf"));
  const Bytes fresh = PatternBytes(60, 77);
  const auto at = static_cast<std::size_t>(std::search(edited.begin(), edited.end(), fresh.begin(), fresh.begin() + 8) -
                                           edited.begin());
  ASSERT_LT(at, edited.size());
  edited[at] ^= 1;
  testing::WriteFileBytes(P("c.omf"), edited);
  browser->UndoLastReplay();
  ASSERT_EQ(win_.errors.size(), 1u);
  EXPECT_NE(win_.errors[0].find("no longer hold what the replay wrote"), std::string::npos) << win_.errors[0];
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), edited);
}

// Something else at c.omf-undo: the replacement stands, and the status
// says that it cannot be taken back.
TEST_F(Browser, AReplaceWithoutAnUndoRecordSaysSo) {
  std::filesystem::create_directory(P("c.omf-undo"));
  auto browser = Open("c.omf");
  testing::WriteFileBytes(P("new.dat"), PatternBytes(60, 77));
  browser->SetSelection({0}, 0);
  win_.file_answers.push_back(P("new.dat"));
  win_.check_answer = false;
  browser->ReplaceItem();
  EXPECT_TRUE(win_.errors.empty()) << win_.errors.front();
  EXPECT_EQ(win_.rows.at(0).size, 60u);
  EXPECT_NE(win_.status.find("; this replay of " + P("c.omf") + " cannot be taken back by omf undo"), std::string::npos)
      << win_.status;
}

// What no file can change is said before a file is asked for.
TEST_F(Browser, ReplaceItemSaysFirstWhatNoFileCanReplace) {
  auto browser = Open("c.omf");
  const Bytes before = testing::ReadFileBytes(P("c.omf"));
  win_.file_answers.push_back(P("never-asked.dat"));
  struct Case {
    std::vector<std::uint32_t> selection;
    std::string status;  // the status line says it
    std::string info;    // or a box does
  };
  const Case cases[] = {
      {{}, "Replace item: select the entry whose item is to be replaced first."},
      {{0, 3}, "Replace item takes one entry at a time: select only the one to replace."},
      {{1}, "", "Entry 1 (id 0002) is of type 19, which holds no data: there is nothing to replace."},
      {{2}, "", "Entry 2 (id 001A) is of type 2, which is not replaced in place. Nor can the container be rebuilt: "},
  };
  for (const Case& c : cases) {
    win_.infos.clear();
    browser->SetSelection(c.selection, std::nullopt);
    browser->ReplaceItem();
    if (c.info.empty()) {
      EXPECT_EQ(win_.status, c.status);
      EXPECT_TRUE(win_.infos.empty());
    } else {
      ASSERT_EQ(win_.infos.size(), 1u);
      EXPECT_EQ(win_.infos[0].rfind(c.info, 0), 0u) << win_.infos[0];
    }
    EXPECT_EQ(win_.file_answers.size(), 1u);  // no file was asked for
  }
  EXPECT_TRUE(win_.questions.empty());
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), before);
}

TEST_F(Browser, ALongerFileIsRefusedAndATypeTwoItemIsOfferedARebuild) {
  auto browser = Open("c.omf");
  const Bytes before = testing::ReadFileBytes(P("c.omf"));
  browser->SetSelection({0}, 0);
  testing::WriteFileBytes(P("long.dat"), PatternBytes(101, 5));
  win_.file_answers.push_back(P("long.dat"));
  browser->ReplaceItem();
  ASSERT_EQ(win_.infos.size(), 1u);
  EXPECT_EQ(win_.infos[0].rfind("The file is 101 bytes, longer than the 100 bytes of entry 0 (id 0001)", 0), 0u);
  EXPECT_EQ(testing::ReadFileBytes(P("c.omf")), before);

  // A container of type 2 items only can be rebuilt with the file.
  BuildContainer({{5, 2, PatternBytes(30, 1)}, {6, 2, PatternBytes(40, 2)}}).image.WriteTo(P("p.omf"));
  auto plain = Open("p.omf");
  plain->SetSelection({0}, 0);
  testing::WriteFileBytes(P("edit.dat"), Bytes{'x', 0xD0, 'y'});
  for (bool replace_existing : {false, true}) {
    win_.questions.clear();
    win_.file_answers.push_back(P("edit.dat"));
    win_.folder_answers.push_back(P("out"));
    win_.yes_answers = {true, replace_existing};
    plain->ReplaceItem();
    ASSERT_FALSE(win_.questions.empty());
    EXPECT_EQ(win_.questions[0],
              std::string("Entry 0 (id 0005) is of type 2, which is not replaced in place.\n\n") + kRebuildQuestion);
  }
  EXPECT_EQ(win_.questions,
            (std::vector<std::string>{win_.questions[0], P("out/p.omf") + " already exists. Replace it?"}));
  // Stored by the rebuild's rules: 0xD0 as 0x50, a closing 0 byte.
  EXPECT_EQ(testing::ExtractAll(P("out/p.omf"), P("check")),
            (std::vector<Bytes>{Bytes{'x', 0x50, 'y', 0}, PatternBytes(40, 2)}));
  EXPECT_EQ(testing::ExtractAll(P("p.omf"), P("check2")),
            (std::vector<Bytes>{PatternBytes(30, 1), PatternBytes(40, 2)}));
}

TEST_F(Browser, AContainerChangedMeanwhileIsReadAgainAndNothingIsDone) {
  auto browser = Open("c.omf");
  browser->SetSelection({0, 2}, 0);
  BuildContainer({{9, 25, PatternBytes(10, 9)}}).image.WriteTo(P("c.omf"));
  win_.folder_answers.push_back(P("out"));
  browser->ExtractSelected();
  EXPECT_FALSE(FileExists(P("out/result.log")));
  ASSERT_EQ(win_.rows.size(), 1u);
  EXPECT_EQ(win_.rows[0].id, 9u);
  EXPECT_EQ(win_.status.rfind("The container had changed since it was read, and nothing was done", 0), 0u)
      << win_.status;
  EXPECT_EQ(browser->Selection(), std::vector<std::uint32_t>{0});
}

// Tasks held until the test runs them, as a worker thread would run them
// later.
class DeferredTaskRunner final : public TaskRunner {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override {
    tasks_.emplace_back(std::move(work), std::move(done));
  }
  void Report(std::function<void()> report) override { report(); }
  void RunAll() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task.first();
      task.second();
    }
  }

 private:
  std::deque<std::pair<std::function<void()>, std::function<void()>>> tasks_;
};

TEST_F(Browser, ClosingDuringAnExtractionAsksAndClosesOnceItHasStopped) {
  DeferredTaskRunner runner;
  BrowserController browser(win_, runner, P("c.omf"));
  browser.Open();
  runner.RunAll();
  browser.SetSelection({0, 2, 3}, 0);
  EXPECT_TRUE(browser.CloseRequested());  // a preview page being read: nothing to ask
  runner.RunAll();
  win_.folder_answers.push_back(P("out"));
  browser.ExtractSelected();  // queued, not yet begun
  const std::string asked = "The item browser is not done: Extracting c.omf\u2026\n\n";
  // No: it goes on.
  win_.yes_answers = {false};
  EXPECT_FALSE(browser.CloseRequested(true));
  EXPECT_EQ(win_.questions, std::vector<std::string>{asked + "Stop it and quit?"});
  EXPECT_FALSE(browser.ClosingAfterTask());
  // Yes: it stops, and the window closes once it has, saying what was written.
  win_.questions.clear();
  EXPECT_FALSE(browser.CloseRequested());
  EXPECT_EQ(win_.questions, std::vector<std::string>{asked + "Stop it and close the item browser?"});
  EXPECT_TRUE(browser.ClosingAfterTask());
  EXPECT_FALSE(browser.CloseRequested());  // asked once; it waits for the task
  EXPECT_EQ(win_.questions.size(), 1u);
  EXPECT_TRUE(win_.closed.empty());
  runner.RunAll();
  EXPECT_EQ(win_.closed, std::vector<std::string>{"Stopped: nothing was written into " + P("out") + "."});
  EXPECT_FALSE(FileExists(P("out/result.log")));
  EXPECT_TRUE(browser.CloseRequested());
}

// A task that ends while the close question is open: the question says
// so, and No keeps the window.
TEST_F(Browser, TheCloseQuestionSaysWhenTheTaskHasEnded) {
  DeferredTaskRunner runner;
  BrowserController browser(win_, runner, P("c.omf"));
  browser.Open();
  runner.RunAll();
  browser.SetSelection({0}, 0);
  runner.RunAll();
  win_.folder_answers.push_back(P("out"));
  browser.ExtractSelected();
  win_.on_question = [&](const std::string&) {
    runner.RunAll();  // the extraction ends while the question is open
    return false;
  };
  EXPECT_FALSE(browser.CloseRequested());
  win_.on_question = nullptr;
  EXPECT_EQ(win_.rewordings, std::vector<std::string>{"The item browser is done: Extracted 1 item file (100 bytes) and "
                                                      "result.log into " +
                                                      P("out") + "\n\nClose the item browser?"});
  EXPECT_FALSE(browser.ClosingAfterTask());
  EXPECT_TRUE(browser.CloseRequested());  // nothing goes on now: closing asks nothing
  EXPECT_EQ(win_.questions.size(), 1u);
}

TEST_F(Browser, AContainerChangedWhileIdleIsReadAgainWhenLookedAt) {
  auto browser = Open("c.omf");
  const std::size_t shown = win_.statuses.size();
  browser->CheckForChange();  // unchanged: nothing happens
  EXPECT_EQ(win_.statuses.size(), shown);
  BuildContainer({{9, 25, PatternBytes(10, 9)}}).image.WriteTo(P("c.omf"));
  browser->CheckForChange();
  ASSERT_EQ(win_.rows.size(), 1u);
  EXPECT_EQ(win_.rows[0].id, 9u);
  EXPECT_EQ(win_.status.rfind("The container has changed since it was read; its directory was read again. ", 0), 0u)
      << win_.status;
}

TEST_F(Browser, CopyIdAndDragTheSelectedItems) {
  std::string folder;
  {
    auto browser = Open("c.omf");
    browser->SetSelection({2, 0, 1}, 0);
    browser->CopyId();
    EXPECT_EQ(win_.clipboard, "0001\n0002\n001A");
    browser->StartDrag();
    ASSERT_EQ(win_.drags.size(), 1u);
    ASSERT_EQ(win_.drags[0].size(), 2u);  // the entry without data gives no file
    folder = FolderPart(win_.drags[0][0]);
    EXPECT_EQ(win_.drags[0], (std::vector<std::string>{JoinPath(folder, "0001.dat"), JoinPath(folder, "001A.dat")}));
    EXPECT_EQ(testing::ReadFileBytes(win_.drags[0][1]), Text());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));  // removed with the browser
}

TEST_F(Browser, ShowSha256GivesTheDigestOfTheItemFile) {
  auto browser = Open("c.omf");
  const Bytes large = Large();
  browser->SetSelection({3}, 3);  // a chain through scattered blocks
  EXPECT_TRUE(win_.enabled.at(BrowserAction::kShowSha256));
  browser->ShowSha256();
  EXPECT_EQ(win_.status, "SHA-256 of entry 3 (id 0003): " + Sha256Hex(large.data(), large.size()));
  EXPECT_NE(std::find(win_.progress_seen.begin(), win_.progress_seen.end(), 100), win_.progress_seen.end());
  EXPECT_EQ(browser->ShownDigest(), Sha256Hex(large.data(), large.size()));

  // Another entry selected: the digest goes, the summary comes back.
  browser->SetSelection({1}, 1);  // no data
  EXPECT_EQ(win_.status.rfind("4 entries, ", 0), 0u) << win_.status;
  EXPECT_EQ(browser->ShownDigest(), "");
  EXPECT_FALSE(win_.enabled.at(BrowserAction::kShowSha256));
  browser->SetSelection({0, 2}, 0);  // one item at a time
  EXPECT_FALSE(win_.enabled.at(BrowserAction::kShowSha256));

  // A container changed meanwhile is read again, and no digest is given.
  browser->SetSelection({0}, 0);
  BuildContainer({{9, 25, PatternBytes(10, 9)}}).image.WriteTo(P("c.omf"));
  browser->ShowSha256();
  EXPECT_EQ(win_.status.rfind("The container had changed since it was read", 0), 0u) << win_.status;
}

TEST_F(Browser, StopEndsAShowSha256) {
  DeferredTaskRunner runner;
  BrowserController browser(win_, runner, P("c.omf"));
  browser.Open();
  runner.RunAll();
  browser.SetSelection({3}, 3);
  browser.ShowSha256();
  browser.Stop();  // raised before the task runs: it stops at its first block
  runner.RunAll();
  EXPECT_EQ(win_.status, "Stopped: no SHA-256 was computed.");
}
}  // namespace
}  // namespace omf::app
