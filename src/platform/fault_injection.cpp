#include "platform/fault_injection.h"

#include <atomic>

namespace omf {
namespace {

std::atomic<FaultInjector*>& Installed() {
  static std::atomic<FaultInjector*> injector{nullptr};
  return injector;
}

}  // namespace

void SetFaultInjector(FaultInjector* injector) { Installed().store(injector, std::memory_order_release); }

int InjectedFault(FaultSite site, const std::string& path) {
  FaultInjector* injector = Installed().load(std::memory_order_acquire);
  return injector == nullptr ? 0 : injector->At(site, path);
}

}  // namespace omf
