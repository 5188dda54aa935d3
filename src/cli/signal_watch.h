// Ctrl-C, termination and hang-up for `omf`: the first SIGINT, SIGTERM or
// SIGHUP raises the interrupt flag, so the run stops within moments (inside
// a check or a copy too) and removes what it was writing; a second one
// removes the files still being written and ends the process at once.
// Either way the exit status is 128 + the signal's number (130 for SIGINT,
// 143 for SIGTERM). A signal that was ignored when the program started
// (under nohup, SIGHUP; in a shell's background job, SIGINT) stays
// ignored.
//
// On Windows the console's events stand for the signals
// (SetConsoleCtrlHandler): Ctrl-C and Ctrl-Break for SIGINT (130), closing
// the console for SIGHUP (129), logging off and shutting down for SIGTERM
// (143). Windows ends the process soon after a close, log-off or shut-down
// event, so then the run has a few seconds to stop before the files still
// being written are removed and the process ends.
#pragma once

#include <atomic>

#include "platform/interrupt.h"
#include "platform/pending_files.h"

namespace omf::cli {

struct StopSignals {
  InterruptFlag interrupt;
  PendingFiles pending;
  std::atomic<int> signal{0};  // the first signal received, 0 before

  int ExitStatus() const { return 128 + signal.load(); }
};

// Call before any other thread starts. The watcher lives until the
// process ends.
void WatchSignals(StopSignals& stop);

inline constexpr int kExitInterrupted = 130;

}  // namespace omf::cli
