#include "cli/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace omf::cli {

void WatchSignals(StopSignals& stop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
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
