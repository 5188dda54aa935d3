/*
 * Drives a run from the window. Process collects the listed inputs, asks for the output folder and
 * any questions, and disables the editing buttons. It then hands ProcessInputs to the executor
 * with Updates as its listener, and Updates turns the run's reports into result lines, messages
 * and the two bars. Finish restores the buttons, words an error or a stop, and shows the end box.
 * When a close was asked for, Finish instead quits, or holds the box while the close question is
 * open. Stop sets the stop flag and raises the interrupt.
 */
#include "app/run_controller.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <utility>

#include "app/default_output_folder.h"
#include "app/output_folder.h"
#include "app/rtf.h"
#include "app/window_advice.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"

namespace omf::app {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"

}  // namespace

// The run's reports, shown in the window (called on the window's thread).
class RunController::Updates final : public RunListener {
 public:
  explicit Updates(RunController& c) : c_(c), port_(c.port_) {}

  void InputStarted(std::size_t index, std::size_t, const std::string& path) override {
    // Kept so ErrorMessage and KeptAfterFailure can name the input; input_files_ counts this
    // input's item files for StoppedDuring.
    c_.current_input_ = index;
    c_.input_files_ = 0;
    name_ = FileNamePart(path);
    port_.ResultsFocus();
    port_.SetEnabled(Button::kSaveLog, false);
    // After a Stop the button stays disabled for the rest of the run.
    if (!c_.stop_requested_) port_.SetEnabled(Button::kStop, true);
    port_.SetProgress(0);
    // A container is checked whole before its first item file.
    if (c_.state_.input_kind == InputKind::kContainers) Phase("Checking ");
  }
  void InputDone(std::size_t) override {
    port_.SetEnabled(Button::kStop, false);
    if (port_.ResultsLineCount() > 0) port_.SetEnabled(Button::kSaveLog, true);
  }
  void SetTotalPosition(int percent) override { port_.SetTotal(percent); }
  void SetCurrentMessage(const std::string& text) override { port_.SetCurrentMessage(text); }
  // Asked from the run's thread too.
  bool StopRequested() override { return c_.stop_requested_.load(); }

  // Extraction: Progress through the check, then by the bytes of the item
  // files (inside a large one too), or per entry when they hold none;
  // Extracted per item file.
  void Checking(std::uint64_t done, std::uint64_t total) override {
    // Clamped and scaled: 30 of 120 shows 25, and a total of zero shows 100.
    port_.SetProgress(total > 0 ? static_cast<int>(std::min(done, total) * 100 / total) : 100);
  }
  void ExtractionStarted(std::uint64_t entries, std::uint64_t bytes) override {
    Phase("Extracting ");
    Begin(entries);
    // Set after Begin, which zeroes it.
    bytes_total_ = bytes;
  }
  void ItemCopying(std::uint64_t done, std::uint64_t) override {
    // Bytes of the item file being written, which ShowBytes adds to the completed ones.
    partial_ = done;
    ShowBytes();
  }
  // Both go through Advanced, the one counting path shared with bulk reports.
  void ItemWritten(const std::string&, std::uint64_t bytes) override { Advanced(0, 1, bytes); }
  void EntryDone() override { Advanced(1, 0, 0); }

  // Replay: Progress per entry of the container being replayed.
  void ItemsAhead(std::uint64_t entries) override {
    passed_over_ = 0;
    Begin(entries);
  }
  void Item(const container::ItemReport& report) override {
    // Counted for the line that SourceDone adds.
    if (PassedOverWithFile(report)) ++passed_over_;
    Advanced(1, 0, 0);
  }
  void Warning(const std::string& message) override { port_.ResultsAppendLine(InWindowWords(message)); }
  void Notice(const std::string& text) override { port_.ResultsAppendLine(text); }
  // An item of type 2 that an in-place replay passed over is counted too,
  // edited or not: the container's items with data all appear in the line.
  void SourceDone(const std::string&, const std::string& summary) override {
    port_.ResultsAppendLine(passed_over_ == 0
                                ? summary
                                : summary + ", " + std::to_string(passed_over_) +
                                      (passed_over_ == 1 ? " item" : " items") + " of type 2 passed over");
    // Reset so the next container's line starts from zero.
    passed_over_ = 0;
  }

  void Advanced(std::uint64_t steps, std::uint64_t files, std::uint64_t bytes) override {
    // A finished file moves its bytes into bytes_done_, so partial_ starts again at zero.
    if (files > 0) {
      c_.extracted_files_ += files;
      c_.input_files_ += files;
      c_.extracted_bytes_ += bytes;
      port_.SetExtracted("Extracted: " + std::to_string(c_.extracted_files_));
      bytes_done_ += bytes;
      partial_ = 0;
    }
    done_ += steps;
    // Bytes drive the bar when the container's item files hold any; otherwise entries do, with 3
    // of 12 showing 25.
    if (bytes_total_ > 0) {
      if (files > 0) ShowBytes();
    } else if (steps > 0 && entries_ > 0) {
      port_.SetProgress(static_cast<int>(std::min(done_, entries_) * 100 / entries_));
    }
  }

 private:
  void Phase(const char* verb) { port_.SetCurrentMessage(verb + name_ + kEllipsis); }
  void Begin(std::uint64_t entries) {
    entries_ = entries;
    done_ = 0;
    // A replayed container starts with no byte total, so its bar moves by entries.
    bytes_total_ = bytes_done_ = partial_ = 0;
    port_.SetProgress(0);
  }
  void ShowBytes() {
    if (bytes_total_ == 0) return;
    const std::uint64_t done = std::min(bytes_done_ + partial_, bytes_total_);
    // Computed through double, so done * 100 cannot overflow 64 bits for large totals.
    port_.SetProgress(static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(bytes_total_)));
  }
  RunController& c_;
  WindowPort& port_;
  std::string name_;
  std::uint64_t entries_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t bytes_total_ = 0;  // of the item files of the container being extracted
  std::uint64_t bytes_done_ = 0;   // of those written completely
  std::uint64_t partial_ = 0;      // of the one being written
  std::uint32_t passed_over_ = 0;  // items of type 2 of the container being replayed, not put back in place
};

RunController::RunController(WindowPort& port, WindowState& state, RunExecutor& executor)
    : port_(port), state_(state), executor_(executor), updates_(std::make_unique<Updates>(*this)) {}

RunController::~RunController() = default;

void RunController::Process() {
  // A second Process while running, or with an empty list, does nothing.
  if (state_.running || port_.ListCount() == 0) return;
  port_.ResultsClear();
  state_.run.manifest.Clear();
  stop_requested_ = false;
  extracted_bytes_ = 0;
  extracted_files_ = 0;
  std::vector<std::string> listed;
  for (int i = 0; i < port_.ListCount(); ++i) listed.push_back(port_.ListItem(i));
  std::string chosen;
  // A cancelled folder choice shows the plain end box; extracted_bytes_ was just zeroed, so no
  // totals line appears.
  if (!port_.SelectFolder(DefaultOutputFolder(state_.input_kind, listed, state_.run.output_folder), chosen)) {
    AppendTotals();
    ShowEndBox({});
    return;
  }
  state_.run.output_folder = chosen;
  const bool extraction = state_.input_kind == InputKind::kContainers;
  const std::string wide =
      WideFolderQuestion(chosen, extraction ? "the item files and result.log" : "the containers the replay rebuilds");
  // Declining either question returns before any button or run state changes.
  if (!wide.empty() && !port_.AskYesNo(wide, kWindowCaption)) return;
  if (extraction && HoldsEarlierExtraction(chosen) && !port_.AskYesNo(kOverwriteQuestion, kWindowCaption)) {
    return;
  }
  // The folder becomes the next dialog's starting point; the process's
  // current directory stays as it is.
  port_.SetTotal(0);

  // Kept for the messages that name an input after the run.
  inputs_ = std::move(listed);
  current_input_ = 0;
  saved_buttons_.clear();
  // Each button's state is saved here and put back by Finish.
  for (Button b : {Button::kAddLog, Button::kSaveList, Button::kRemLog, Button::kClearAll, Button::kProcess}) {
    saved_buttons_.emplace_back(b, port_.IsEnabled(b));
    port_.SetEnabled(b, false);
  }
  state_.running = true;
  // The serial tells a quit requested for this run apart from one requested for an earlier run.
  ++run_serial_;
  quit_after_run_.reset();
  // A fresh flag for each run, so one raised by an earlier Stop does not end this run.
  interrupt_ = std::make_unique<InterruptFlag>();
  RunOptions options;
  options.replay.interrupt = interrupt_.get();
  const InputKind kind = state_.input_kind;
  RunContext& ctx = state_.run;
  // The inputs and options are copied into the task, but ctx is reached by reference, so
  // state_.run is shared with the run's thread until Finish.
  executor_.Start([kind, inputs = inputs_, &ctx,
                   options](RunListener& listener) { return ProcessInputs(kind, inputs, ctx, listener, options); },
                  *updates_,
                  [this](const RunResult* result, const std::exception_ptr& error) { Finish(result, error); });
}

std::string RunController::ErrorMessage(const std::exception_ptr& error) const {
  // Kept for an exception that is not a std::exception.
  std::string message = "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    message = "Not enough memory";
  } catch (const std::exception& e) {
    message = InWindowWords(e.what());
  } catch (...) {
  }
  // An empty line of a project list names no file at all: say which line.
  if (state_.input_kind == InputKind::kProjectLists && current_input_ < inputs_.size() &&
      inputs_[current_input_].empty()) {
    const auto& lines = state_.item_lines;
    // A line number comes from state_.item_lines. Where it is missing or not positive, the input's
    // position is named counting from 1, so the third item reads "empty item 3".
    const std::int32_t line = current_input_ < lines.size() ? lines[current_input_] : 0;
    message = line > 0 ? "Cannot open file (empty line " + std::to_string(line) + " of " + state_.project_list + ")"
                       : "Cannot open file (empty item " + std::to_string(current_input_ + 1) + " of the input list)";
  }
  return message;
}

std::string RunController::KeptAfterFailure(const std::exception_ptr& error) const {
  if (state_.input_kind != InputKind::kContainers) return {};  // a replay writes no result.log
  try {
    std::rethrow_exception(error);
  } catch (const RunFailed& failed) {
    const std::string name =
        current_input_ < inputs_.size() ? FileNamePart(inputs_[current_input_]) : std::string("the container");
    // One container is named by its file; more than one is given as a count, as in "the 3
    // containers".
    if (failed.result.saved_manifest) {
      const std::string listed = failed.result.done == 1 && !inputs_.empty()
                                     ? FileNamePart(inputs_[0]) + ","
                                     : "the " + std::to_string(failed.result.done) + " containers";
      return "result.log lists " + listed + " completed before " + name + " failed; " + name +
             " is left out of it, since its extraction did not complete.";
    }
    // With none completed, result.log was not written; other unsaved cases add no line.
    if (failed.result.done == 0) {
      const std::string earlier = EarlierResultLog(failed.result);
      return "result.log was not written: " + name + " failed before any container was completed" +
             (earlier.empty() ? "." : "; " + earlier + ".");
    }
  } catch (...) {
  }
  return {};
}

std::string RunController::StoppedDuring(const RunResult& result) const {
  const std::string name = FileNamePart(result.interrupted_input);
  if (state_.input_kind == InputKind::kContainers) {
    // What is on disk: the container's complete item files (the one being
    // written was removed), and result.log with the containers before it.
    std::string text = "Stopped during " + name + ": ";
    // input_files_ was reset when this input started, so it counts only that input's files.
    if (input_files_ == 0) {
      text += "no item file of it was left";
    } else {
      text += "the " + std::string(input_files_ == 1 ? "item file" : std::to_string(input_files_) + " item files") +
              " of it written before the stop " + (input_files_ == 1 ? "stays" : "stay") + " in " +
              state_.run.output_folder + ", in no result.log";
    }
    if (result.saved_manifest) {
      text += "; result.log lists " +
              (result.done == 1 && !inputs_.empty() ? FileNamePart(inputs_[0])
                                                    : "the " + std::to_string(result.done) + " containers") +
              ", completed before it.";
    } else {
      text += "; no result.log was written";
      const std::string earlier = EarlierResultLog(result);
      // Without text from EarlierResultLog, the folder itself is checked for a result.log left
      // from before.
      text += !earlier.empty()                                   ? " (" + earlier + ")."
              : HoldsEarlierExtraction(state_.run.output_folder) ? " (the one there is from an earlier run)."
                                                                 : ".";
    }
    return text;
  }
  return "Stopped during " + name + "; the container being replayed, if any, was left as it was";
}

void RunController::Finish(const RunResult* result, const std::exception_ptr& error) {
  state_.running = false;
  // Restores each button to the state Process saved.
  for (auto [b, on] : saved_buttons_) port_.SetEnabled(b, on);
  port_.SetEnabled(Button::kStop, false);
  EndBox box;
  if (error) {
    box = {true, ErrorMessage(error)};
    port_.ResultsAppendLine(box.text);
    const std::string kept = KeptAfterFailure(error);
    if (!kept.empty()) port_.ResultsAppendLine(kept);
  } else {
    // An interrupt inside an input gets the full account; a stop between inputs gets only the
    // count, as in "Stopped after 2 of 5 inputs."
    if (result->interrupted) {
      port_.ResultsAppendLine(StoppedDuring(*result));
    } else if (result->stopped) {
      port_.ResultsAppendLine("Stopped after " + std::to_string(result->done) + " of " +
                              std::to_string(inputs_.size()) + " inputs.");
    }
  }
  // However the run ended, its phase texts and bars go.
  port_.SetCurrentMessage("");
  port_.SetExtracted("");
  port_.SetProgress(0);
  port_.SetTotal(0);
  // A failed run shows the error and no totals line.
  if (!error) AppendTotals();
  // The run's own lines (totals, warnings, the error) can be saved too.
  if (port_.ResultsLineCount() > 0) port_.SetEnabled(Button::kSaveLog, true);
  // A close was confirmed during this run: an error box is still shown, the completion box is not,
  // and then the window quits.
  if (quit_after_run_ == run_serial_) {
    if (box.error) port_.ErrorBox(box.text);
    port_.Quit();
  } else if (asking_close_) {
    held_box_ = box;
    port_.RewordQuestion(kEndedQuestion);
  } else {
    ShowEndBox(box);
  }
}

void RunController::AppendTotals() {
  if (extracted_bytes_ != 0) {
    port_.ResultsAppendLine("Total " + std::to_string(extracted_bytes_) + " bytes extracted.");
  }
}

void RunController::ShowEndBox(const EndBox& box) {
  if (box.error) {
    port_.ErrorBox(box.text);
  } else {
    port_.InfoBox(kCompleteText, kCompleteCaption);
  }
}

void RunController::Stop() {
  // The run's thread reads the stop flag between inputs; the interrupt reaches inside one.
  stop_requested_ = true;
  if (interrupt_) interrupt_->Raise();
  port_.SetEnabled(Button::kStop, false);
}

void RunController::SaveResults() {
  std::string path;
  if (!port_.SelectResultsTarget(path)) return;
  try {
    // Saved as RTF built from the results text.
    WriteWholeFile(path, PlainTextToRtf(port_.ResultsText()));
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
    return;
  }
  port_.InfoBox("The results were saved to " + path, kSavedCaption);
  // Enabled again by the next run's lines.
  port_.SetEnabled(Button::kSaveLog, false);
}

bool RunController::CloseRequested() {
  // Refuses a second close while the question is open.
  if (asking_close_) return false;  // the question is open already
  if (!state_.running) return true;
  const std::uint64_t run = run_serial_;
  asking_close_ = true;
  // Finish may run while this question waits for its answer.
  const bool yes = port_.AskYesNo(kCloseQuestion, kWindowCaption);
  asking_close_ = false;
  // Taken either way, so a held box is shown at most once.
  const std::optional<EndBox> held = std::exchange(held_box_, std::nullopt);
  if (!yes) {
    if (held) ShowEndBox(*held);
    return false;
  }
  // The run ended during the question, so only an error is shown before closing.
  if (!state_.running || run_serial_ != run) {  // it ended while the question was open
    if (held && held->error) port_.ErrorBox(held->text);
    return true;
  }
  // Closes once the run ends: Finish sees quit_after_run_ equal to run_serial_ and quits.
  quit_after_run_ = run;
  Stop();
  // False, so the window stays open until the run ends.
  return false;
}

}  // namespace omf::app
