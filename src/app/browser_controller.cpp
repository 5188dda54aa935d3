/*
 * Drives an item browser window over one container file: it reads the container's directory, shows
 * its entries as rows, and lets the user extract, drag, replace, hash, undo and preview their
 * items. Each long action goes through RunLong, which marks the controller busy, runs the work
 * through the TaskRunner with a fresh interrupt flag and a shared TaskOutcome, and then calls a
 * finish step that usually passes the outcome to Settle. A stamp taken at each directory read lets
 * later tasks notice that the container was written meanwhile, and in that case Open reads it
 * again. A generation counter and a per-read serial let results that belong to an older directory
 * or an older preview be told apart from current ones. Worker keeps run readers between preview
 * page reads so that reading the same entry again can reuse them.
 */
#include "app/browser_controller.h"

#include "app/item_hashes.h"
#include "platform/sha256.h"

#include <algorithm>
#include <new>
#include <set>

#include "app/item_hashes.h"
#include "app/manifest_status.h"
#include "app/output_folder.h"
#include "app/preview_pages.h"
#include "app/preview_text.h"
#include "app/processing_run.h"
#include "app/replace_decision.h"
#include "app/replay_undo.h"
#include "app/selected_extraction.h"
#include "container/backup.h"
#include "container/journal.h"
#include "container/rebuild.h"
#include "container/replace_in_place.h"
#include "container/run_reader.h"
#include "manifest/line_list.h"
#include "platform/byte_size.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/sha256.h"

namespace omf::app {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"
// Another program (or window) wrote the container while it was shown.
constexpr const char* kChangedNote = "The container has changed since it was read; its directory was read again";
// Bound on the run readers Worker caches; reaching it clears the whole map rather than dropping
// one reader, so at most 64 are held at once.
constexpr std::size_t kMaxReaders = 64;

// Count plus noun, singular only for exactly one: Items(1) gives "1 item", and Items(0) gives "0
// items".
std::string Items(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }
std::string ByteCount(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }
std::string ItemFiles(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " item file" : " item files"); }

// "entry 5 (id 0005)", or "Entry 5 (id 0005)" to start a sentence.
std::string EntryName(const BrowserRow& row, bool capital = true) {
  // DescribeEntry wants a DirectoryEntry, so a throwaway one carrying only the row's id is filled
  // in; for the capital form the first character of its text is overwritten with 'E'.
  container::DirectoryEntry entry;
  entry.item_id = row.id;
  std::string text = container::DescribeEntry(row.index, entry);
  if (capital) text[0] = 'E';
  return text;
}

// A long task's progress and messages, sent to the window: the bar when
// its percentage changes, the status line when the phase changes.
class TaskProgress final : public container::ExtractObserver, public container::ReplayObserver {
 public:
  // name is the container's file name, which Phase puts after the verb in the status text.
  TaskProgress(TaskRunner& runner, BrowserPort& port, std::string name)
      : runner_(runner), port_(port), name_(std::move(name)) {}

  // Collected while the work runs; the task copies them out after its replay step so that the
  // finish step can report them.
  std::vector<std::string> warnings;
  std::vector<std::string> notices;
  std::uint64_t* written = nullptr;  // counts the item files written, if set

  // Checking is reported as a share of the entries: 3 of 12 gives 25, and a total of 0 gives 100.
  void Checking(std::uint64_t done, std::uint64_t total) override {
    Phase("Checking");
    Send(total > 0 ? static_cast<int>(done * 100 / total) : 100);
  }
  // Extraction goes by the bytes of the item files (inside a large one
  // too), or per entry when they hold none.
  void ExtractionStarted(std::uint64_t entries, std::uint64_t bytes) override {
    // Begin clears bytes_total_, so the byte total has to be set after it; from then on the bar
    // follows bytes and Step leaves it alone.
    Begin("Extracting", entries);
    bytes_total_ = bytes;
  }
  // The partial count of the file being copied moves the bar but is not added to bytes_done_; only
  // ItemWritten advances that.
  void ItemCopying(std::uint64_t done, std::uint64_t) override { SendBytes(done); }
  void EntryDone() override { Step(); }
  // A writing phase counts per entry: Begin leaves bytes_total_ at zero, so Step drives the bar.
  void ItemsAhead(std::uint64_t entries) override { Begin("Writing", entries); }
  void Item(const container::ItemReport&) override { Step(); }
  // A finished file moves its whole size into bytes_done_, and SendBytes(0) shows the completed
  // files alone.
  void ItemWritten(const std::string&, std::uint64_t bytes) override {
    if (written) ++*written;
    bytes_done_ += bytes;
    SendBytes(0);
  }
  void Warning(const std::string& message) override { warnings.push_back(message); }
  void Notice(const std::string& text) override { notices.push_back(text); }

 private:
  // A phase already shown sends nothing. The closure handed to Report carries its own copy of the
  // text and a pointer to the port, not references into this object.
  void Phase(const char* verb) {
    if (phase_ == verb) return;
    phase_ = verb;
    BrowserPort* port = &port_;
    runner_.Report([port, text = phase_ + " " + name_ + kEllipsis] { port->SetStatus(text); });
  }
  // last_ is not reset here, so Send(0) reaches the window unless 0 was already the last value
  // sent.
  void Begin(const char* verb, std::uint64_t entries) {
    Phase(verb);
    entries_ = entries;
    done_ = 0;
    bytes_total_ = bytes_done_ = 0;
    Send(0);
  }
  void Step() {
    ++done_;
    // Only counts per entry when no byte total is set; min keeps surplus steps at 100. For
    // example, 3 of 4 entries gives 75.
    if (entries_ > 0 && bytes_total_ == 0) Send(static_cast<int>(std::min(done_, entries_) * 100 / entries_));
  }
  void SendBytes(std::uint64_t partial) {
    // With no byte total, the bar is left to Step.
    if (bytes_total_ == 0) return;
    const std::uint64_t done = std::min(bytes_done_ + partial, bytes_total_);
    // Computed in double so that done * 100 cannot overflow for large byte counts; 1.5 GiB of 3
    // GiB gives 50.
    Send(static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(bytes_total_)));
  }
  void Send(int percent) {
    // Only changes reach the window; last_ starts at -1, so the first value, 0 included, is always
    // sent.
    if (percent == last_) return;
    last_ = percent;
    BrowserPort* port = &port_;
    runner_.Report([port, percent] { port->SetProgress(percent); });
  }

  TaskRunner& runner_;
  BrowserPort& port_;
  std::string name_;
  std::string phase_;
  // Entries expected in the current phase and the number stepped through, used when the bar goes
  // per entry.
  std::uint64_t entries_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t bytes_total_ = 0;  // of the item files to write
  std::uint64_t bytes_done_ = 0;   // of those written completely
  int last_ = -1;
};

// Whether the opened container is still the file that was read.
bool Unchanged(container::ContainerFile& file, const ContainerStamp& stamp) { return StampOf(file) == stamp; }

// The same for the container at `path`, which is opened for the look only.
bool Unchanged(const std::string& path, const ContainerStamp& stamp) {
  // A second handle, opened in shared read mode only to take its stamp and dropped when the
  // function returns.
  auto file = container::ContainerFile::Open(path, OpenMode::kReadShared);
  return Unchanged(file, stamp);
}

// A classification's progress, sent to the window's bar.
class StatusProgress final : public manifest::InterpreterHost {
 public:
  // Reports a manifest classification's percentage, filtering repeats the same way as
  // TaskProgress::Send, from -1.
  StatusProgress(TaskRunner& runner, BrowserPort& port) : runner_(runner), port_(port) {}
  void SetTotalPosition(int percent) override {
    if (percent == last_) return;
    last_ = percent;
    BrowserPort* port = &port_;
    runner_.Report([port, percent] { port->SetProgress(percent); });
  }

 private:
  TaskRunner& runner_;
  BrowserPort& port_;
  int last_ = -1;
};

}  // namespace

// Worker-side state, touched only by tasks (one at a time, off the
// window's thread): the run readers of the entries previewed, with their
// marks, for the directory read last.
struct BrowserController::Worker {
  // The controller generation the cached readers belong to; Open's task sets it whenever a new
  // directory is read.
  std::uint64_t generation = 0;
  // Keyed by the entry's row index.
  std::map<std::uint32_t, container::RunReader> readers;

  container::RunReader& Reader(std::uint64_t gen, std::uint32_t entry, const container::ItemLocation& loc,
                               const std::string& what) {
    // A different generation means the directory was read again and the cached locations may be
    // out of date, so every reader is dropped. The same happens once 64 are cached, before the new
    // one is added: previewing entries 0 to 63 and then 64 starts the map over with 64 alone.
    if (gen != generation || readers.size() >= kMaxReaders) {
      readers.clear();
      generation = gen;
    }
    auto it = readers.find(entry);
    if (it == readers.end()) it = readers.emplace(entry, container::RunReader(loc, what)).first;
    return it->second;
  }
};

// Nothing is read here, since the directory is read when Open is called. Until then scanned_ is
// false, so UpdateActions leaves the actions that need rows off.
BrowserController::BrowserController(BrowserPort& port, TaskRunner& runner, std::string container_path)
    : port_(port), runner_(runner), path_(std::move(container_path)), worker_(std::make_shared<Worker>()) {
  port_.SetTitle(FileNamePart(path_) + " - " + FolderPart(path_) + " - Item browser");
  UpdateActions();
}

// Raises both flags so that any running work sees the interrupt at its next check.
BrowserController::~BrowserController() { InterruptAll(); }

// Raising a flag does not end a task by itself; the work notices it where it checks the flag.
void BrowserController::InterruptAll() {
  if (task_flag_) task_flag_->Raise();
  if (preview_flag_) preview_flag_->Raise();
}

void BrowserController::Stop() {
  // Affects only the long task; a preview page read has its own flag.
  if (busy_ && task_flag_) task_flag_->Raise();
}

void BrowserController::CheckForChange() {
  // Skipped while a task runs, before the first successful read, while a check is already pending,
  // or once the window is closing.
  if (busy_ || !scanned_ || checking_ || close_after_task_) return;
  checking_ = true;
  auto changed = std::make_shared<bool>(false);
  // StampAt's result is compared as an optional, so a result holding no stamp also counts as a
  // change.
  runner_.Run([path = path_, stamp = stamp_, changed] { *changed = StampAt(path) != std::optional(stamp); },
              [this, changed, gen = generation_] {
                // gen ties the answer to the read it was checked against; if Open ran meanwhile,
                // the change is not acted on again.
                checking_ = false;
                // Read again unless something else has read it meanwhile.
                if (*changed && gen == generation_ && !busy_) {
                  Open(kChangedNote);
                }
              });
}

// ---- Tasks ----

void BrowserController::Guarded(TaskOutcome& outcome, const std::function<void()>& work) {
  // Turns the work's exceptions into the outcome. The specific handlers come before std::exception
  // so they are chosen over it, and exceptions not derived from std::exception are not caught
  // here.
  try {
    work();
  } catch (const Interrupted&) {
    outcome.interrupted = true;
  } catch (const std::bad_alloc&) {
    outcome.error = "Not enough memory";
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
}

// Any new status text replaces a digest that was on show, so shown_digest_ is cleared here;
// ShowSha256 sets it again after calling this.
void BrowserController::SetStatus(const std::string& text) {
  status_ = text;
  shown_digest_.clear();
  port_.SetStatus(text);
}

// writes marks a task that changes files, so that closing during it asks first. busy_ is set
// before UpdateActions so the actions turn off for the task's duration.
void BrowserController::RunLong(const std::string& status, Work work, std::function<void(const TaskOutcome&)> finish,
                                bool writes) {
  busy_ = true;
  task_writes_ = writes;
  task_status_ = status;
  UpdateActions();
  SetStatus(status);
  port_.SetProgress(0);
  // Each task gets a new flag, so a flag raised for an earlier task cannot stop this one.
  auto flag = task_flag_ = std::make_shared<InterruptFlag>();
  auto outcome = std::make_shared<TaskOutcome>();
  runner_.Run([work = std::move(work), flag, outcome] { Guarded(*outcome, [&] { work(*flag, *outcome); }); },
              [this, outcome, finish = std::move(finish)] {
                // busy_ is cleared before finish runs because Open returns at once while busy_ is
                // set, and several finish steps call Open to read the container again.
                busy_ = false;
                task_writes_ = false;
                // -1 is sent once the task ends, a value no percentage takes.
                port_.SetProgress(-1);
                finish(*outcome);
                UpdateActions();
                if (asking_close_) {  // "not done" is no longer true
                  port_.RewordQuestion("The item browser is done: " + status_ + "\n\n" +
                                       (*asking_close_ ? "Quit?" : "Close the item browser?"));
                }
                // The user agreed to stop and close, so the window closes now with the last status
                // text.
                if (close_after_task_) {
                  InterruptAll();
                  port_.CloseWindow(status_);
                }
              });
}

// Returns whether the window may close now. A false answer either cancels the close or defers it
// until the running task ends.
bool BrowserController::CloseRequested(bool quitting) {
  if (close_after_task_) return !busy_;  // asked already: it closes when the task has ended
  if (!busy_ || !task_writes_) {
    InterruptAll();  // a check, a preview page or a drag's files: nothing to keep
    return true;
  }
  const std::string question = "The item browser is not done: " + task_status_ + "\n\n" +
                               (quitting ? "Stop it and quit?" : "Stop it and close the item browser?");
  // Holds for as long as the question is open, so that a task ending meanwhile can reword it
  // through RunLong's finish step.
  asking_close_ = quitting;
  const bool yes = port_.AskYesNo(question);
  asking_close_.reset();
  if (!yes) return false;
  if (!busy_) return true;  // it ended while the question was open
  // The close waits for the task: Stop raises its flag, and RunLong's finish step closes the
  // window.
  close_after_task_ = true;
  Stop();
  return false;
}

// Checks the outcome in a fixed order (changed, then interrupted, then error) and returns true
// only when the caller may report success. A changed container is read again.
bool BrowserController::Settle(const TaskOutcome& outcome, const std::string& stopped_text) {
  if (outcome.changed) {
    Open("The container had changed since it was read, and nothing was done; its directory was read again");
    return false;
  }
  if (outcome.interrupted) {
    SetStatus(stopped_text);
    return false;
  }
  if (!outcome.error.empty()) {
    SetStatus(outcome.error);
    port_.ErrorBox(outcome.error);
    return false;
  }
  return true;
}

void BrowserController::Open(const std::string& note) {
  // Closing: the container is not read again, and a note only replaces the status.
  if (close_after_task_) {  // the window is closing: what was done is all there is to say
    if (!note.empty()) SetStatus(note);
    return;
  }
  // A read asked for while a task runs is dropped, not queued.
  if (busy_) return;
  // Each read gets a new generation; change checks and preview readers compare against it.
  const std::uint64_t gen = ++generation_;
  struct Read {
    container::ContainerScan scan;
    ContainerStamp stamp;
    std::uint32_t block_size = 0;
    std::vector<std::string> notices;
  };
  // Shared between the work and the finish step, which moves the scan out of it.
  auto read = std::make_shared<Read>();
  const std::string name = FileNamePart(path_);
  RunLong(
      std::string("Checking ") + name + kEllipsis,
      [path = path_, name, read, gen, worker = worker_, runner = &runner_, port = &port_](const InterruptFlag& flag,
                                                                                          TaskOutcome&) {
        TaskProgress progress(*runner, *port, name);
        auto file = container::ContainerFile::Open(path, OpenMode::kReadShared,
                                                   {[&](const std::string& text) { progress.Notice(text); }, &flag});
        container::ScanOptions options;
        options.progress = [&](std::uint64_t done, std::uint64_t total) { progress.Checking(done, total); };
        read->scan = container::ScanContainer(file, options);
        read->stamp = StampOf(file);
        read->block_size = file.BlockSize();
        read->notices = progress.notices;
        // Worker state is reset from inside the task, since Worker is touched only by tasks.
        worker->readers.clear();
        worker->generation = gen;
      },
      [this, read, note](const TaskOutcome& outcome) {
        // Notices raised while opening the file come first, then the caller's note.
        std::vector<std::string> notes = read->notices;
        if (!note.empty()) notes.push_back(note);
        ScanFinished(std::move(read->scan), read->stamp, read->block_size, notes, outcome);
      });
}

// On failure everything from the earlier read is dropped, the selection too, so the actions that
// need rows go off.
void BrowserController::ScanFinished(container::ContainerScan scan, const ContainerStamp& stamp,
                                     std::uint32_t block_size, const std::vector<std::string>& notices,
                                     const TaskOutcome& outcome) {
  if (outcome.interrupted || !outcome.error.empty()) {
    scanned_ = false;
    scan_ = {};
    rows_.clear();
    selection_.clear();
    const std::string message =
        outcome.interrupted ? "Stopped before the directory was read; Reload reads it." : outcome.error;
    port_.ShowFailure(message);
    SetStatus("");
    ResetPreview();
    return;
  }
  scanned_ = true;
  scan_ = std::move(scan);
  stamp_ = stamp;
  block_size_ = block_size;
  rows_ = RowsOf(scan_);
  // Selected rows that no longer exist are dropped: a selection of {3, 7} with 5 rows keeps {3}.
  std::erase_if(selection_, [this](std::uint32_t e) { return e >= rows_.size(); });
  if (preview_entry_ && *preview_entry_ >= rows_.size()) preview_entry_.reset();
  port_.ShowRows(rows_);
  std::string status = std::to_string(rows_.size()) + (rows_.size() == 1 ? " entry, " : " entries, ") +
                       Items(scan_.data_items) + " with data (" + FormatByteSize(scan_.data_bytes) + ")";
  // Kept without the notices, so SetSelection can restore a plain summary.
  summary_ = status;
  // Inserting at the front in reverse order keeps the notices in their own order: notices A and B
  // give "A. B. 5 entries, ...".
  for (auto it = notices.rbegin(); it != notices.rend(); ++it) status.insert(0, *it + ". ");
  SetStatus(status);
  ResetPreview();
  // When a manifest was given, its status is read again after every successful directory read.
  if (!status_manifest_.empty() && !close_after_task_) ReadStatus();
}

// Only stores the paths; the status is read after the next successful directory read.
void BrowserController::ShowStatusFrom(std::string manifest, std::string folder) {
  status_manifest_ = std::move(manifest);
  status_folder_ = std::move(folder);
}

void BrowserController::ReadStatus() {
  // Captured so that the status result is appended to the directory summary, not to the "Reading"
  // text.
  const std::string directory_status = status_;
  const std::string name = FileNamePart(status_manifest_);
  auto result = std::make_shared<ManifestStatus>();
  RunLong(
      "Reading the status of its entries in " + name + kEllipsis,
      [manifest = status_manifest_, folder = status_folder_, result, runner = &runner_, port = &port_](
          const InterruptFlag& flag, TaskOutcome&) {
        StatusProgress progress(*runner, *port);
        *result = ClassifyManifest(manifest, folder, &flag, &progress);
      },
      [this, result, directory_status, name](const TaskOutcome& outcome) {
        const auto say = [&](const std::string& text) { SetStatus(directory_status + ". " + text); };
        // say returns void, so returning its call both sets the text and ends the step.
        if (outcome.interrupted) return say("Stopped before the status was read; Reload reads it");
        if (!outcome.error.empty()) return say(outcome.error);
        // The container is matched by exact equality of its path string with path_.
        const auto mine = std::find_if(result->containers.begin(), result->containers.end(),
                                       [this](const ContainerStatus& c) { return c.path == path_; });
        if (mine == result->containers.end()) {
          return say(result->error.empty() ? name + " does not name this container" : result->error);
        }
        for (const auto& report : mine->entries) {
          // Reports for indexes beyond the rows read are skipped.
          if (report.index < rows_.size()) rows_[report.index].status = report.status;
        }
        port_.ShowRows(rows_);
        say(name + ": " + (mine->error.empty() ? StatusSummary(*mine) : mine->error));
      });
}

// The selection is sorted, has duplicates removed and is kept to existing rows: {4, 2, 4, 9} with
// 5 rows becomes {2, 4}.
void BrowserController::SetSelection(std::vector<std::uint32_t> entries, std::optional<std::uint32_t> current) {
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::erase_if(entries, [this](std::uint32_t e) { return e >= rows_.size(); });
  selection_ = std::move(entries);
  // A digest shown for another entry than the one selected now would be
  // taken for this one's: the status line goes back to the summary.
  if (!shown_digest_.empty() && (selection_.size() != 1 || selection_.front() != digest_entry_)) SetStatus(summary_);
  // A current entry out of range counts as none, and the preview resets only when the current
  // entry changes.
  if (current && *current >= rows_.size()) current.reset();
  if (current != preview_entry_) {
    preview_entry_ = current;
    ResetPreview();
  }
  UpdateActions();
}

// Relies on selection_ holding only indexes below rows_.size(), which SetSelection and
// ScanFinished keep.
std::vector<bool> BrowserController::SelectedFlags() const {
  std::vector<bool> selected(rows_.size(), false);
  for (std::uint32_t e : selection_) selected[e] = true;
  return selected;
}

std::string BrowserController::InitialFolder() const { return last_folder_.empty() ? FolderPart(path_) : last_folder_; }

// with_manifest is true for Extract selected, which writes result.log, and false for a drag. It is
// also RunLong's writes flag, so only the former asks before closing.
void BrowserController::RunExtraction(const std::string& status, const std::string& folder, bool with_manifest,
                                      std::function<void(const SelectedExtraction&)> finish) {
  auto done = std::make_shared<SelectedExtraction>();
  auto written = std::make_shared<std::uint64_t>(0);  // item files complete, also when it stops
  RunLong(
      status,
      [path = path_, name = FileNamePart(path_), folder, with_manifest, selected = SelectedFlags(), stamp = stamp_,
       done, written, runner = &runner_, port = &port_](const InterruptFlag& flag, TaskOutcome& outcome) {
        // The stamp is checked before anything is written; a changed container sets
        // outcome.changed and nothing is extracted.
        if (!Unchanged(path, stamp)) {
          outcome.changed = true;
          return;
        }
        TaskProgress progress(*runner, *port, name);
        progress.written = written.get();
        *done = app::ExtractSelected(path, folder, selected, &flag, &progress, with_manifest);
      },
      [this, done, written, folder, with_manifest, finish = std::move(finish)](const TaskOutcome& outcome) {
        // A file cut short is removed; the complete ones stay.
        const std::string stopped =
            !with_manifest ? std::string("Stopped before the items were ready to drag.")
            : *written == 0
                ? "Stopped: nothing was written into " + folder + "."
                : "Stopped: the " + ItemFiles(*written) + " written into " + folder +
                      " stay, and no result.log names them; the file being written when it stopped was removed.";
        // The stop text depends on what is on disk: 3 complete files give "Stopped: the 3 item
        // files written into ...", and none gives "nothing was written".
        if (Settle(outcome, stopped)) finish(*done);
      },
      with_manifest);
}

void BrowserController::ExtractSelected() {
  if (busy_ || !scanned_ || selection_.empty()) return;
  std::string folder;
  if (!port_.SelectFolder(InitialFolder(), folder)) return;
  // The folder is remembered even if a later question cancels, so the next dialog starts there.
  last_folder_ = folder;
  if (const std::string wide = WideFolderQuestion(folder, "the item files and result.log");
      !wide.empty() && !port_.AskYesNo(wide)) {
    return;
  }
  if (HoldsEarlierExtraction(folder) && !port_.AskYesNo(kOverwriteQuestion)) return;
  RunExtraction(std::string("Extracting ") + FileNamePart(path_) + kEllipsis, folder, true,
                [this, folder](const SelectedExtraction& done) {
                  SetStatus("Extracted " + ItemFiles(done.result.files) + " (" + FormatByteSize(done.result.bytes) +
                            ") and result.log into " + folder);
                });
}

// A plan with one slot per row in which only the given entry is set to the file and its size;
// every other slot keeps what Plan's constructor gives it.
container::Plan BrowserController::PlanNaming(std::uint32_t entry, const std::string& item, std::uint64_t size) const {
  container::Plan plan(rows_.size());
  plan.at(entry) = container::EntryPlan::File(item);
  plan.at(entry).size = size;
  return plan;
}

void BrowserController::ReplaceItem() {
  if (busy_ || !scanned_) return;
  // Said before a file is asked for: what no file can change.
  if (selection_.size() != 1) {
    SetStatus(selection_.empty() ? "Replace item: select the entry whose item is to be replaced first."
                                 : "Replace item takes one entry at a time: select only the one to replace.");
    return;
  }
  const std::uint32_t entry = selection_.front();
  // A size of 0 is tried first, so an entry that is refused whatever file is chosen is turned down
  // before a file is asked for.
  if (const ReplaceDecision any = DecideReplacement(rows_, block_size_, entry, 0);
      any.route == ReplaceRoute::kRefused) {
    port_.InfoBox(any.reason);
    return;
  }
  std::string item;
  if (!port_.SelectItemFile(item)) return;
  std::uint64_t size = 0;
  try {
    // The file's size decides the route, so it is read before anything else; an Error ends the
    // action with a message box.
    size = FileStream::Open(item, OpenMode::kReadShared).Size();
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
    return;
  }
  const ReplaceDecision decision = DecideReplacement(rows_, block_size_, entry, size);
  switch (decision.route) {
    case ReplaceRoute::kRefused:
      port_.InfoBox(decision.reason);
      return;
    case ReplaceRoute::kInPlace:
      // keep_backup_ goes to the question's check box and is then passed to the replacement.
      if (!port_.AskWithCheck(ReplaceQuestion(entry, item, size), kKeepBackup, keep_backup_)) return;
      ReplaceInPlace(entry, item, size, keep_backup_);
      return;
    case ReplaceRoute::kOfferRebuild:
      break;
  }
  if (!port_.AskYesNo(decision.reason + "\n\n" + kRebuildQuestion)) return;
  std::string folder;
  if (!port_.SelectFolder(InitialFolder(), folder)) return;
  last_folder_ = folder;
  if (const std::string wide = WideFolderQuestion(folder, "the rebuilt container");
      !wide.empty() && !port_.AskYesNo(wide)) {
    return;
  }
  // The rebuilt file keeps the container's file name inside the chosen folder.
  const std::string target = JoinPath(folder, FileNamePart(path_));
  if (PathExists(target) && !port_.AskYesNo(target + " already exists. Replace it?")) return;
  RebuildWith(entry, item, size, folder);
}

std::string BrowserController::ReplaceQuestion(std::uint32_t entry, const std::string& item, std::uint64_t size) const {
  const BrowserRow& row = rows_[entry];
  std::string text = "Replace entry " + std::to_string(row.index) + " (id " + CellText(row, BrowserColumn::kId) + ", " +
                     ByteCount(row.size) + ") with " + FileNamePart(item) + " (" + ByteCount(size) + ")?\n\n";
  // For example, a 1000-byte item replaced by a 600-byte file reads "The item becomes 400 bytes
  // shorter".
  text += size < row.size ? "The item becomes " + ByteCount(row.size - size) + " shorter and keeps its blocks."
                          : std::string("The item keeps its size.");
  text += " The file is " + item + ".\n\nA backup is a copy of the whole container, written beside it as " +
          FileNamePart(container::FreeBackupPath(path_)) + " before anything in it is changed.";
  return text;
}

// Shared by in-place replacement and rebuild: the replay callable does the work, finish reports
// success, and stopped_text is what Settle shows on an interrupt.
void BrowserController::RunReplay(const std::string& status, OpenMode mode, std::uint32_t entry,
                                  const std::string& item, std::uint64_t size, bool backup, Replay replay,
                                  ReplayFinish finish, const std::string& stopped_text) {
  auto warnings = std::make_shared<std::vector<std::string>>();
  auto notices = std::make_shared<std::vector<std::string>>();
  RunLong(
      status,
      [path = path_, mode, plan = PlanNaming(entry, item, size), item, backup, stamp = stamp_,
       replay = std::move(replay), warnings, notices, runner = &runner_,
       port = &port_](const InterruptFlag& flag, TaskOutcome& outcome) {
        TaskProgress progress(*runner, *port, FileNamePart(path));
        auto file = container::ContainerFile::Open(path, mode,
                                                   {[&](const std::string& text) { progress.Notice(text); }, &flag});
        // The stamp is taken from the handle just opened, so the check and the replay use the same
        // open file.
        if (!Unchanged(file, stamp)) {
          outcome.changed = true;
          return;
        }
        // Both the container and the item file are listed in the options' inputs.
        InputFiles inputs;
        inputs.Add(path);
        inputs.Add(item);
        container::ReplayOptions options;
        options.interrupt = &flag;
        options.inputs = &inputs;
        options.backup = backup;
        replay(file, container::FixedPlan(plan), progress, options);
        *warnings = progress.warnings;
        *notices = progress.notices;
      },
      [this, warnings, notices, stopped_text, finish = std::move(finish)](const TaskOutcome& outcome) {
        if (Settle(outcome, stopped_text)) finish(*warnings, *notices);
      },
      true);
}

void BrowserController::ReplaceInPlace(std::uint32_t entry, const std::string& item, std::uint64_t size, bool backup) {
  auto result = std::make_shared<container::InPlaceResult>();
  RunReplay(
      std::string("Replacing ") + EntryName(rows_[entry], false) + " of " + FileNamePart(path_) + kEllipsis,
      OpenMode::kReadWrite, entry, item, size, backup,
      [result](container::ContainerFile& file, const container::PlanSource& plan, container::ReplayObserver& observer,
               const container::ReplayOptions& options) {
        // A file that holds the item's bytes already writes nothing, and
        // a backup of a container left as it was is only clutter.
        container::ReplayOptions writing = options;
        writing.backup_only_when_writing = true;
        *result = container::ReplaceItemsInPlace(file, plan, observer, writing);
      },
      [this, entry, item, size, result](const std::vector<std::string>& warnings,
                                        const std::vector<std::string>& notices) {
        const std::string name = EntryName(rows_[entry]);
        // Neither replaced nor found equal: the container was not touched, so the warnings are
        // shown in a box and the directory is not read again.
        if (result->replaced == 0 && result->unchanged == 0) {
          std::string text;
          for (const auto& w : warnings) text += (text.empty() ? "" : "\n") + w;
          port_.InfoBox(text.empty() ? name + " was left as it was." : text);
          return;
        }
        std::string note = result->replaced > 0
                               ? name + " now holds " + item + " (" + ByteCount(size) + "), replaced in place"
                               : name + " held the bytes of " + item + " already: it was compared, not written";
        // What stands with a warning: the replacement cannot be taken back.
        for (const auto& w : warnings) note += ". " + w;
        for (const auto& n : notices) note += ". " + n;  // where the backup went
        // Read again, so that the table and the preview show the new data.
        Open(note);
      },
      "Stopped: the container was left as it was.");
}

void BrowserController::UndoLastReplay() {
  // Needs an undoable replay and a yes. The work's returned text becomes the note for the fresh
  // read.
  if (busy_ || !CanUndoReplay(path_) || !port_.AskYesNo(UndoQuestion(path_))) return;
  auto text = std::make_shared<std::string>();
  RunLong(
      "Taking the last replay of " + FileNamePart(path_) + " back" + kEllipsis,
      [path = path_, text](const InterruptFlag& interrupt, TaskOutcome&) { *text = UndoReplay(path, &interrupt); },
      [this, text](const TaskOutcome& outcome) {
        if (!Settle(outcome, "Stopped: the container was left as it was.")) return;
        // Read again, so that the table and the preview show the old data.
        Open(*text);
      },
      true);
}

// Opens the container for shared reading with no backup and writes the result to target; the
// container itself is not changed, so it is not read again.
void BrowserController::RebuildWith(std::uint32_t entry, const std::string& item, std::uint64_t size,
                                    const std::string& folder) {
  const std::string target = JoinPath(folder, FileNamePart(path_));
  RunReplay(
      std::string("Rebuilding ") + FileNamePart(path_) + kEllipsis, OpenMode::kReadShared, entry, item, size, false,
      [target](container::ContainerFile& file, const container::PlanSource& plan, container::ReplayObserver& observer,
               const container::ReplayOptions& options) {
        container::RebuildContainer(file, target, plan, observer, options);
      },
      [this, entry, item, target](const std::vector<std::string>&, const std::vector<std::string>&) {
        SetStatus("Rebuilt into " + target + " with " + item + " in " + EntryName(rows_[entry], false) +
                  "; the container shown here is unchanged.");
      },
      "Stopped: no rebuilt container was written.");
}

// Allowed while a task runs, since it only reads rows_; several ids are joined with newlines.
void BrowserController::CopyId() {
  if (!scanned_ || selection_.empty()) return;
  std::string text;
  for (std::uint32_t e : selection_) text += (text.empty() ? "" : "\n") + CellText(rows_[e], BrowserColumn::kId);
  port_.CopyText(text);
  SetStatus(selection_.size() == 1 ? "Copied id " + text : "Copied " + std::to_string(selection_.size()) + " ids");
}

void BrowserController::ShowSha256() {
  if (busy_ || !scanned_ || selection_.size() != 1) return;
  const std::uint32_t entry = selection_.front();
  // Entries without data have nothing to hash.
  if (rows_[entry].kind == container::ItemKind::kNoData) return;
  auto digest = std::make_shared<std::string>();
  RunLong(
      "Computing the SHA-256 of " + EntryName(rows_[entry], false) + kEllipsis,
      [path = path_, stamp = stamp_, loc = scan_.entries[entry].loc,
       what = container::DescribeEntry(entry, scan_.entries[entry].entry), digest, runner = &runner_,
       port = &port_](const InterruptFlag& flag, TaskOutcome& outcome) {
        // No notice callback is given; only the interrupt flag is passed.
        auto file = container::ContainerFile::Open(path, OpenMode::kReadShared, {nullptr, &flag});
        if (!Unchanged(file, stamp)) {
          outcome.changed = true;
          return;
        }
        // The last percentage sent, so repeated values are not reported.
        auto last = std::make_shared<int>(-1);
        ItemHasher hasher(file);
        *digest = Sha256Hex(hasher.Hash(loc, what, [&](std::uint64_t done, std::uint64_t total) {
          const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
          if (percent == *last) return;
          *last = percent;
          runner->Report([port, percent] { port->SetProgress(percent); });
        }));
      },
      [this, entry, digest](const TaskOutcome& outcome) {
        if (Settle(outcome, "Stopped: no SHA-256 was computed.")) {
          SetStatus("SHA-256 of " + EntryName(rows_[entry], false) + ": " + *digest);
          // Set after SetStatus, which clears shown_digest_; in the other order the digest would
          // not be remembered.
          shown_digest_ = *digest;
          digest_entry_ = entry;
        }
      });
}

// The size check counts each shared item once, because entries that share an item give one file.
void BrowserController::StartDrag() {
  if (busy_ || !scanned_ || selection_.empty()) return;
  std::uint64_t bytes = 0;
  std::set<std::uint32_t> counted;  // entries sharing an item give one file
  for (std::uint32_t e : selection_) {
    const BrowserRow& row = rows_[e];
    // An entry sharing an earlier one is counted under that earlier index: with 5 sharing 2's
    // item, selecting both adds the size once.
    const std::uint32_t first = row.shares_with == container::kNoEarlierEntry ? e : row.shares_with;
    if (counted.insert(first).second) bytes += row.size;
  }
  if (bytes > kDragLimit) {
    SetStatus("The selected items hold " + FormatByteSize(bytes) + ", more than " + FormatByteSize(kDragLimit) +
              " to drag: use Extract selected" + kEllipsis);
    return;
  }
  std::string folder;
  try {
    // Each drag gets a new folder made with this prefix; a failure ends the drag with a message
    // box.
    folder = drag_folders_.Make("omf-tool-drag-");
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
    return;
  }
  // No result.log is written and writes is false, so closing during preparation does not ask.
  RunExtraction(std::string("Preparing the items of ") + FileNamePart(path_) + kEllipsis, folder, false,
                [this](const SelectedExtraction& done) {
                  std::vector<std::string> files;
                  for (const auto& o : done.outcomes) {
                    // Only files actually written are handed to the drag.
                    if (o.outcome == container::EntryOutcome::kWritten) files.push_back(o.path);
                  }
                  SetStatus("");
                  if (!files.empty()) port_.DragFiles(files);
                });
}

void BrowserController::UpdateActions() {
  // The range check guards against a selection that does not yet match rows_.
  const bool one_with_data = selection_.size() == 1 && selection_.front() < rows_.size() &&
                             rows_[selection_.front()].kind != container::ItemKind::kNoData;
  port_.SetActionEnabled(BrowserAction::kExtractSelected, scanned_ && !busy_ && !selection_.empty());
  // On while no task runs: with a selection it cannot take, it says why.
  port_.SetActionEnabled(BrowserAction::kReplaceItem, scanned_ && !busy_);
  port_.SetActionEnabled(BrowserAction::kCopyId, scanned_ && !selection_.empty());
  port_.SetActionEnabled(BrowserAction::kShowSha256, scanned_ && !busy_ && one_with_data);
  port_.SetActionEnabled(BrowserAction::kReload, !busy_);
  port_.SetActionEnabled(BrowserAction::kUndoLastReplay, !busy_ && CanUndoReplay(path_));
  port_.SetActionEnabled(BrowserAction::kStop, busy_);
}

// ---- Preview ----

void BrowserController::ResetPreview() {
  // The pages are reset to the new length and an in-flight read of the old entry is told to stop;
  // page 0 is asked for at once because text detection uses it.
  pages_.Reset(PreviewLength());
  preview_error_.clear();
  preview_text_.reset();
  if (preview_flag_) preview_flag_->Raise();  // a page of the old bytes is of no use
  if (PreviewLength() > 0) RequestPage(0);    // the text view needs the first page
  port_.PreviewChanged();
}

std::uint64_t BrowserController::PreviewLength() const {
  // Zero without a read directory or a current entry, which also keeps page reads from starting.
  if (!scanned_ || !preview_entry_) return 0;
  return rows_[*preview_entry_].size;
}

std::string BrowserController::PreviewTitle() const {
  if (!scanned_ || !preview_entry_) return {};
  const BrowserRow& row = rows_[*preview_entry_];
  std::string title = EntryName(row) + ", type " + std::to_string(row.type) + ": ";
  if (row.kind == container::ItemKind::kNoData) return title + "no data";
  title += std::to_string(row.size) + (row.size == 1 ? " byte" : " bytes");
  if (row.size >= 1024) title += " (" + FormatByteSize(row.size) + ")";
  // Noted only when the text view is shown and the item is longer than one page.
  if (preview_text_ && row.size > PreviewPages::kPageBytes) {
    title += "; the text shows its first " + FormatByteSize(PreviewPages::kPageBytes);
  }
  return title;
}

std::uint64_t BrowserController::PreviewLineCount() const {
  // Rounds up, so a length one byte over a whole number of lines adds one more line.
  return (PreviewLength() + kHexLineBytes - 1) / kHexLineBytes;
}

// Returns false for a line not yet loaded and asks for its page; PreviewChanged tells the window
// when it arrives.
bool BrowserController::PreviewLine(std::uint64_t line, std::string& text) {
  if (line >= PreviewLineCount()) return false;
  if (pages_.Line(line, text)) return true;
  const std::uint64_t page = PreviewPages::PageOfLine(line);
  // The request goes out only when the page is not already held.
  if (!pages_.Holds(page)) RequestPage(page);
  return false;
}

void BrowserController::RequestPage(std::uint64_t page) {
  // After a read error no more pages are requested for this entry.
  if (!preview_error_.empty()) return;
  switch (pages_.Request(page)) {
    case PreviewPages::Ask::kNothing:
      break;
    case PreviewPages::Ask::kInterruptRead:
      // The newest request goes next; a long walk to an older one stops
      // (the marks it has set stay).
      if (preview_flag_) preview_flag_->Raise();
      break;
    case PreviewPages::Ask::kStartRead:
      StartPageRead(page);
      break;
  }
}

// The serial recorded here lets the finish step tell whether the pages were reset while this read
// ran.
void BrowserController::StartPageRead(std::uint64_t page) {
  if (PreviewLength() == 0) return;
  const std::uint32_t entry = *preview_entry_;
  const container::ScannedEntry& scanned = scan_.entries[entry];
  struct Page : TaskOutcome {
    std::vector<unsigned char> bytes;
  };
  auto out = std::make_shared<Page>();
  // Replaces the previous preview flag, so RequestPage and ResetPreview interrupt this read from
  // now on.
  auto flag = preview_flag_ = std::make_shared<InterruptFlag>();
  pages_.Reading(page);
  const std::uint64_t serial = pages_.Serial();
  runner_.Run(
      [path = path_, stamp = stamp_, gen = generation_, entry, loc = scanned.loc,
       what = container::DescribeEntry(scanned.index, scanned.entry) + ": data", page, flag, out, worker = worker_] {
        Guarded(*out, [&] {
          auto file = container::ContainerFile::Open(path, OpenMode::kReadShared);
          if (!Unchanged(file, stamp)) {
            out->changed = true;
            return;
          }
          // The interrupt is attached only after the stamp check passes.
          file.SetInterrupt(flag.get());
          // The reader comes from Worker's cache, so a later page of the same entry can reuse it.
          container::RunReader& reader = worker->Reader(gen, entry, loc, what);
          // Sized for a whole page, then cut to the count actually read, so the last page may be
          // short.
          out->bytes.resize(PreviewPages::kPageBytes);
          out->bytes.resize(
              reader.Read(file, page * PreviewPages::kPageBytes, out->bytes.data(), PreviewPages::kPageBytes));
        });
      },
      [this, out, serial, page] {
        // Called for every read, stale or not, so the pages know none is running.
        pages_.ReadEnded();
        // A different serial means the pages were reset meanwhile; the result is dropped, but a
        // wanted page may still be read.
        if (serial == pages_.Serial()) {
          if (out->changed) {
            Open(kChangedNote);
            return;
          }
          if (!out->error.empty()) {
            preview_error_ = out->error;
          } else if (!out->interrupted) {
            if (page == 0) {
              // Trailing NUL bytes are trimmed only when the page holds the whole item: "abc"
              // followed by two NULs becomes "abc", and an all-NUL item becomes empty.
              const bool whole = PreviewLength() <= PreviewPages::kPageBytes;
              if (LooksLikeText(out->bytes.data(), out->bytes.size(), whole)) {
                std::string text(out->bytes.begin(), out->bytes.end());
                if (whole) text.erase(text.find_last_not_of('\0') + 1);
                preview_text_ = std::move(text);
              }
            }
            pages_.Store(page, std::move(out->bytes));
          }
        }
        // The next wanted page is read only while an entry is previewed and no read has failed.
        if (preview_entry_) {
          const std::optional<std::uint64_t> next = pages_.TakeWanted();
          if (next && preview_error_.empty()) StartPageRead(*next);
        }
        port_.PreviewChanged();
      });
}

}  // namespace omf::app
