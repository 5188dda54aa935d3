#include "cli/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace omf::cli {

void WatchSignals(StopSignals& stop) {
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // One that was ignored when the program started (nohup, a background
    // job of a shell) stays ignored: it is not watched.
    struct sigaction found {};
    if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
    any = true;
  }
  if (!any) return;
  // Blocked here, so in every thread started later: only the watcher takes them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, &stop] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (stop.interrupt.Raised()) {
        stop.pending.RemoveAllFromDisk();
        ::_exit(stop.ExitStatus());
      }
      stop.signal.store(signal);
      stop.interrupt.Raise();
    }
  }).detach();
}

}  // namespace omf::cli
