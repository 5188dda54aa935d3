// The processing run as the window starts it, and the buttons that act
// during and after it: Process, Stop, "Save results", and closing the
// window while a run is going on.
//
// Process asks for the output folder on the window's thread, then hands
// the inputs to the executor, which runs the engine off the window's
// thread; every report comes back here and is shown through the port.
// While the run goes on Add, Save list, Remove, Clear all and Process are
// disabled; at its end they get back the states they had.
//
// Stop raises the run's interrupt flag, which the engine checks at every
// item and inside long walks and copies, so the run ends within half a
// second. An extraction stopped inside a container, or ended by a
// container's failure, leaves that container's lines out of result.log
// (the containers before it are in it), and the results pane says what is
// on disk: the item files left and what result.log, if any, lists.
// However a run ends, the phase texts and the bars are cleared. The CurrentMessage label names the phase and the
// container ("Checking scene.omf…", "Extracting scene.omf…"), and the
// Progress bar moves through both phases.
//
// Closing the window during a run asks whether to stop it and quit. A yes
// applies to that run only: the window closes as soon as it has ended,
// without the completion box (an error is still shown). If the run ends
// while the question is open, the question says so, and its completion box
// waits for the answer: yes closes the window at once, no shows the box.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/processing_run.h"
#include "app/run_executor.h"
#include "app/window_port.h"
#include "app/window_state.h"
#include "platform/interrupt.h"

namespace omf::app {

inline constexpr const char* kCompleteText = "Operation complete!";
inline constexpr const char* kCompleteCaption = "Process status:";
inline constexpr const char* kWindowCaption = "Extract\\Insert Tool";
inline constexpr const char* kCloseQuestion = "A run is in progress. Stop it and quit?";
// kCloseQuestion once the run has ended while it was open.
inline constexpr const char* kEndedQuestion = "The run has ended. Quit?";

class RunController {
 public:
  RunController(WindowPort& port, WindowState& state, RunExecutor& executor);
  ~RunController();

  void Process();
  void Stop();
  void SaveResults();
  // The window is about to close: true lets it close now (see above).
  bool CloseRequested();

 private:
  class Updates;
  friend class Updates;

  // The box that ends a run: an error, or "Operation complete!".
  struct EndBox {
    bool error = false;
    std::string text;
  };

  void Finish(const RunResult* result, const std::exception_ptr& error);
  // The results line of a run that the interrupt flag ended inside an input.
  std::string StoppedDuring(const RunResult& result) const;
  // The results line after an extraction that an input's failure ended:
  // which containers result.log lists and why the failed one is not among
  // them; empty when there is nothing to add.
  std::string KeptAfterFailure(const std::exception_ptr& error) const;
  // The error's message; an empty project-list line is named as such.
  std::string ErrorMessage(const std::exception_ptr& error) const;
  void AppendTotals();
  void ShowEndBox(const EndBox& box);

  WindowPort& port_;
  WindowState& state_;
  RunExecutor& executor_;
  std::unique_ptr<InterruptFlag> interrupt_;     // the current run's
  std::atomic<bool> stop_requested_{false};      // written here, read by the run's thread too
  std::uint64_t run_serial_ = 0;                 // runs started
  std::optional<std::uint64_t> quit_after_run_;  // the run a "stop and quit" was answered for
  bool asking_close_ = false;
  std::optional<EndBox> held_box_;  // the end of a run while the close question is open
  std::uint64_t extracted_bytes_ = 0;
  std::uint64_t extracted_files_ = 0;
  std::uint64_t input_files_ = 0;    // item files written for the current input
  std::vector<std::string> inputs_;  // the current run's, as listed
  std::size_t current_input_ = 0;
  std::vector<std::pair<Button, bool>> saved_buttons_;
  std::unique_ptr<RunListener> updates_;
};

}  // namespace omf::app
