// Test-only: fault injectors for the platform's fault seam.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace omf::testing {

// Fails or ends the process at the n-th step of a kind, counting only
// steps on paths that end in `path_end`, whose "/" stand for the native
// separator (n = 0: none fails, the steps are only counted).
struct StepFault : FaultInjector {
  FaultSite site;
  std::string path_end;
  int at;                     // 1-based step that faults
  int error = ENOSPC;         // the reason the step fails with
  bool exit_process = false;  // end the process there instead (a kill)
  int seen = 0;
  StepFault(FaultSite s, std::string end, int n) : site(s), path_end(Native(std::move(end))), at(n) {}
  int At(FaultSite s, const std::string& path) override {
    if (s != site || !path.ends_with(path_end) || ++seen != at) return 0;
    if (exit_process) std::_Exit(9);
    return error;
  }
};

// Installs a fault injector for its lifetime.
class InjectedFaults {
 public:
  explicit InjectedFaults(FaultInjector& f) { SetFaultInjector(&f); }
  ~InjectedFaults() { SetFaultInjector(nullptr); }
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;
};

}  // namespace omf::testing
