#include <windows.h>

#include <atomic>

#include "cli/signal_watch.h"

namespace omf::cli {
namespace {

// The signal numbers whose exit statuses the console's events take.
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

// Windows ends the process a few seconds after a close, log-off or
// shut-down event's handler returns; the handler waits this long for the
// run to stop and the program to end by itself.
constexpr DWORD kEndingGraceMs = 4000;

// The console calls its handlers with the event alone, so the watched
// signals are found here; set once, before any event can come.
std::atomic<StopSignals*>& Watched() {
  static std::atomic<StopSignals*> watched{nullptr};
  return watched;
}

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kInterrupt;
    case CTRL_CLOSE_EVENT:
      return kHangUp;
    default:  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      return kTerminate;
  }
}

[[noreturn]] void EndNow(StopSignals& stop) {
  stop.pending.RemoveAllFromDisk();
  ::ExitProcess(static_cast<UINT>(stop.ExitStatus()));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  StopSignals* stop = Watched().load();
  if (stop == nullptr) return FALSE;
  if (stop->interrupt.Raised()) EndNow(*stop);
  stop->signal.store(SignalOf(event));
  stop->interrupt.Raise();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends when this returns: give the run its moment to stop
  // and the program to end (which ends this thread too), else end it here.
  ::Sleep(kEndingGraceMs);
  EndNow(*stop);
}

}  // namespace

void WatchSignals(StopSignals& stop) {
  Watched().store(&stop);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace omf::cli
