/*
 * Runs a cycle over the units each piece reports: the first way is timed until at least kSample
 * units are done, its cost is saved, the second way is timed as long, and the one with fewer kept
 * nanoseconds per unit is taken until kStay units pass. Then both are tried again. Each phase
 * change clears now_.
 */
#include "container/cheaper_way.h"

namespace omf::container {

void CheaperWay::Cost::Add(std::uint64_t n, std::uint64_t ns) {
  units += n;
  nanoseconds += ns;
  // Dearest per unit, compared as cross products, free of rounding.
  if (dearest_units == 0 || ns * dearest_units > dearest_nanoseconds * n) {
    dearest_units = n;
    dearest_nanoseconds = ns;
  }
}

void CheaperWay::Took(std::uint64_t units, std::uint64_t nanoseconds) {
  // A piece without units has no cost per unit to compare.
  if (units == 0) return;
  now_.Add(units, nanoseconds);
  switch (phase_) {
    case Phase::kTryFirst:
      if (now_.units < kSample) return;
      first_ = now_;
      phase_ = Phase::kTrySecond;
      way_ = Way::kSecond;
      break;
    case Phase::kTrySecond: {
      if (now_.units < kSample) return;
      // Ties keep the first way. For example, 5000 kept units in 4,000,000 ns against 5000 in
      // 3,000,000 ns gives the second way.
      const bool second_cheaper =
          now_.KeptNanoseconds() * first_.KeptUnits() < first_.KeptNanoseconds() * now_.KeptUnits();
      way_ = second_cheaper ? Way::kSecond : Way::kFirst;
      phase_ = Phase::kStay;
      break;
    }
    case Phase::kStay:
      if (now_.units < kStay) return;
      phase_ = Phase::kTryFirst;
      way_ = Way::kFirst;
      break;
  }
  now_ = Cost{};
}

}  // namespace omf::container
