// The item browser's logic: one container's directory as a table, a
// preview of the selected item, and the commands Extract selected, Replace
// item, Undo last replay, Copy id, Show SHA-256 and drag.
//
// All file work runs as tasks of the TaskRunner, off the window's thread
// and one at a time. The container is opened only for the length of one
// task, read-only with a shared lock (writers wait for nothing, and an
// exclusive opener — an extraction or replay elsewhere — is refused only
// while a task reads). Between tasks nothing is held. So each task first
// checks that the container is still the file it read (ContainerStamp);
// when it has changed, the task does nothing and the directory is read
// again.
//
// The preview reads only what the window shows: pages of the item's data
// run (PreviewPages), walked to through the chain (container/run_reader.h),
// newest request first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser_port.h"
#include "app/browser_table.h"
#include "app/container_stamp.h"
#include "app/preview_pages.h"
#include "app/selected_extraction.h"
#include "app/task_runner.h"
#include "app/temp_folders.h"
#include "container/plan.h"
#include "container/replay_report.h"
#include "container/verify.h"
#include "manifest/line_list.h"
#include "platform/file_stream.h"
#include "platform/interrupt.h"

namespace omf::app {

inline constexpr const char* kKeepBackup = "Keep a backup";

class BrowserController {
 public:
  // Dragged items are written before the drag begins: no more than this.
  static constexpr std::uint64_t kDragLimit = 64 << 20;

  BrowserController(BrowserPort& port, TaskRunner& runner, std::string container_path);
  // Raises the interrupt of every task; the runner must be stopped (its
  // tasks ended, their reports dropped) before the controller goes.
  ~BrowserController();

  const std::string& Path() const { return path_; }

  // The Status column: after each directory read, the manifest at
  // `manifest` (a log file; relative paths from `folder`) is classified as
  // a replay would find this container (ClassifyManifest, as a task) and
  // each row gets its entry's status. Before Open.
  void ShowStatusFrom(std::string manifest, std::string folder);
  bool ShowsStatus() const { return !status_manifest_.empty(); }

  // Checks the container and reads its directory (again); `note` goes
  // before the summary in the status line.
  void Open(const std::string& note = {});
  // Asks the running task to stop (within half a second).
  void Stop();
  // Looks (off the window's thread, without opening it) whether the
  // container has changed since its directory was read, by another program
  // or another window; if so reads it again and says so in the status line.
  // For when the window gets the focus, and when the file is seen to change.
  void CheckForChange();
  // Interrupts every task, the preview's too: the window is closing.
  void InterruptAll();
  // The window is about to close (`quitting`: the whole program): true lets
  // it close now. While a task that writes (an extraction, a replacement,
  // a rebuild) goes on, asks whether to stop it; a yes stops it and the
  // window closes once it has ended (BrowserPort::CloseWindow, with the
  // status that says how it ended). Other tasks are interrupted.
  bool CloseRequested(bool quitting = false);
  // A yes was given: the window closes when the task has ended.
  bool ClosingAfterTask() const { return close_after_task_; }

  // The selected entries, and the entry that has the focus (previewed).
  void SetSelection(std::vector<std::uint32_t> entries, std::optional<std::uint32_t> current);
  const std::vector<std::uint32_t>& Selection() const { return selection_; }

  void ExtractSelected();
  // Replaces the one selected entry's item by a file; says first, before
  // asking for the file, when no file could replace it (no entry or
  // several selected, an entry without data, one of type 2 in a container
  // that cannot be rebuilt).
  void ReplaceItem();
  // Takes the container's last in-place replay back, after a question
  // (app/replay_undo.h); offered while it has an undo record.
  void UndoLastReplay();
  void CopyId();
  // The SHA-256 of the selected item's data (that of its item file) in the
  // status line, computed as a task that Stop ends.
  void ShowSha256();
  // The digest the status line shows, if it shows one (for a Copy of it).
  const std::string& ShownDigest() const { return shown_digest_; }
  void StartDrag();

  const std::vector<BrowserRow>& Rows() const { return rows_; }

  // The preview of the current entry.
  std::string PreviewTitle() const;
  std::uint64_t PreviewLineCount() const;
  // Hexadecimal line `line` (preview_text.h); false while its bytes are
  // being read (they are asked for here) or when they cannot be.
  bool PreviewLine(std::uint64_t line, std::string& text);
  const std::string& PreviewError() const { return preview_error_; }
  // The item as text, when its first bytes read as text (at most the
  // first PreviewPages::kPageBytes bytes).
  const std::optional<std::string>& PreviewText() const { return preview_text_; }

 private:
  struct Worker;
  struct TaskOutcome {
    std::string error;
    bool interrupted = false;
    bool changed = false;  // the container is not the one read: nothing done
  };
  using Work = std::function<void(const InterruptFlag&, TaskOutcome&)>;
  // Runs `work` (off the window's thread), its failure noted in `outcome`.
  static void Guarded(TaskOutcome& outcome, const std::function<void()>& work);

  // Runs `work` as the one long task; `finish` gets its outcome on the
  // window's thread.
  // `writes`: the task writes files, and closing the window asks first.
  void RunLong(const std::string& status, Work work, std::function<void(const TaskOutcome&)> finish,
               bool writes = false);
  void SetStatus(const std::string& text);
  // What every finished task does when the container changed or the task
  // failed; true when `finish` should go on with the success.
  bool Settle(const TaskOutcome& outcome, const std::string& stopped_text);
  void ScanFinished(container::ContainerScan scan, const ContainerStamp& stamp, std::uint32_t block_size,
                    const std::vector<std::string>& notices, const TaskOutcome& outcome);
  // The selected items into `folder` (with a result.log or without, for a
  // drag) as the one long task.
  void RunExtraction(const std::string& status, const std::string& folder, bool with_manifest,
                     std::function<void(const SelectedExtraction&)> finish);
  // Puts `item` into `entry` through `replay` (in place or by a rebuild)
  // as the one long task, after the checks and with the options every
  // replay from the browser has; `finish` gets the warnings.
  // `size`: the item file's size when it was chosen. `backup`: a copy of
  // the container first (ReplayOptions::backup).
  using Replay = std::function<void(container::ContainerFile&, const container::PlanSource&, container::ReplayObserver&,
                                    const container::ReplayOptions&)>;
  using ReplayFinish =
      std::function<void(const std::vector<std::string>& warnings, const std::vector<std::string>& notices)>;
  void RunReplay(const std::string& status, OpenMode mode, std::uint32_t entry, const std::string& item,
                 std::uint64_t size, bool backup, Replay replay, ReplayFinish finish, const std::string& stopped_text);
  // The question before `item` (of `size` bytes) goes into `entry` in place.
  std::string ReplaceQuestion(std::uint32_t entry, const std::string& item, std::uint64_t size) const;
  void ReplaceInPlace(std::uint32_t entry, const std::string& item, std::uint64_t size, bool backup);
  void RebuildWith(std::uint32_t entry, const std::string& item, std::uint64_t size, const std::string& folder);
  // Every entry keeps its data but `entry`, which takes `item` (of `size`
  // bytes when it was chosen).
  container::Plan PlanNaming(std::uint32_t entry, const std::string& item, std::uint64_t size) const;
  std::vector<bool> SelectedFlags() const;
  std::string InitialFolder() const;
  void UpdateActions();

  // Classifies the status manifest's entries for this container.
  void ReadStatus();

  void ResetPreview();
  std::uint64_t PreviewLength() const;
  void RequestPage(std::uint64_t page);
  void StartPageRead(std::uint64_t page);

  BrowserPort& port_;
  TaskRunner& runner_;
  std::string path_;
  std::shared_ptr<Worker> worker_;

  std::uint64_t generation_ = 0;  // directory reads begun
  bool scanned_ = false;
  container::ContainerScan scan_;
  std::vector<BrowserRow> rows_;
  ContainerStamp stamp_;
  std::uint32_t block_size_ = 0;

  std::vector<std::uint32_t> selection_;
  bool busy_ = false;
  bool task_writes_ = false;          // the long task writes files
  std::string task_status_;           // what it does ("Extracting c.omf…")
  bool close_after_task_ = false;     // the window closes when it has ended
  std::optional<bool> asking_close_;  // the close question is open (true: the program's quit)
  std::string status_;                // the status line
  std::string shown_digest_;          // the SHA-256 in it, if any
  std::uint32_t digest_entry_ = 0;    // the entry it is of
  std::string summary_;               // the entries and their size, as the last read found them
  bool keep_backup_ = true;           // the last answer to "Keep a backup"
  bool checking_ = false;             // a CheckForChange is queued
  std::shared_ptr<InterruptFlag> task_flag_;
  std::string last_folder_;
  TempFolders drag_folders_;

  std::string status_manifest_;  // the manifest whose status is shown, if any
  std::string status_folder_;

  std::optional<std::uint32_t> preview_entry_;
  PreviewPages pages_;
  std::shared_ptr<InterruptFlag> preview_flag_;
  std::string preview_error_;
  std::optional<std::string> preview_text_;
};

}  // namespace omf::app
