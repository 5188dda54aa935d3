// A seam for tests: every open for writing, write, sync, rename and removal
// the platform layer makes asks the installed injector first, which may
// make it fail (a full disk, a read-only medium, a failing device) or end
// the process between two steps (a kill). The program itself installs none, and then each step costs one
// atomic load.
#pragma once

#include <string>

namespace omf {

enum class FaultSite {
  kOpenForWriting,  // an existing file opened to be written in place (a container)
  kWrite,           // a write into a file
  kSync,            // a file flushed to the disk
  kRename,          // a finished file put in place under its name
  kRemove,          // a file removed (a journal once its replay is done)
};

class FaultInjector {
 public:
  virtual ~FaultInjector() = default;
  // 0 lets the step go on; an errno value makes it fail with that reason.
  virtual int At(FaultSite site, const std::string& path) = 0;
};

// Installs `injector` for the whole process; nullptr removes it.
void SetFaultInjector(FaultInjector* injector);

// What the installed injector says of a step: 0 without an injector.
int InjectedFault(FaultSite site, const std::string& path);

}  // namespace omf
