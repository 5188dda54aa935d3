/*
 * Holds the process-wide injector in an atomic pointer. Release on store and acquire on load let
 * any thread see an injector that was fully set up before it was installed.
 */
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

FaultInjector* InstalledInjector() { return Installed().load(std::memory_order_acquire); }

int InjectedFault(FaultSite site, const std::string& path) { return FaultStep().Fault(site, path); }

}  // namespace omf
