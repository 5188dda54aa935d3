/*
 * Wraps a ready-made plan as a PlanSource that raises an Error when the directory's entry count
 * differs from the plan's.
 */
#include "container/plan.h"

#include <utility>

#include "container/verify.h"
#include "platform/error.h"

namespace omf::container {

PlanSource FixedPlan(Plan plan) {
  return [plan = std::move(plan)](const std::vector<ScannedEntry>& entries) {
    if (plan.size() != entries.size()) {
      throw Error("A plan of " + std::to_string(plan.size()) + " entries does not fit a directory of " +
                  std::to_string(entries.size()));
    }
    return plan;
  };
}

}  // namespace omf::container
