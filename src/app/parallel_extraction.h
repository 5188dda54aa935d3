// Extraction of several containers by several workers at once, with the
// results of a single worker: the same item files under the same names and
// the same manifest lines.
//
// Each worker takes the next container in argument order, opens and checks
// it, then waits for its turn to name its items: container i names after
// container i - 1 has named (or failed), so names are claimed in argument
// order; then it writes its items while later containers are checked and
// named. A container that fails stops the later ones unless the run keeps
// going, and an interruption stops them all: the item files that later
// containers had written already are removed (a file one of them was to
// replace stays as it was) and their slots are left as not run, as a
// single worker would never have reached them.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "app/processing_run.h"
#include "container/extract.h"
#include "container/item_naming.h"

namespace omf::app {

struct ExtractionSlot {
  enum class State { kNotRun, kDone, kFailed };
  State state = State::kNotRun;
  std::vector<container::ExtractedEntry> outcomes;  // so far, also on failure
  container::ExtractResult result;
  std::exception_ptr error;
};

// One slot per input, in order. Reports reach `listener` one at a time
// (from the workers' threads): InputStarted and InputDone per container,
// the extraction observer's calls in between.
std::vector<ExtractionSlot> ExtractInParallel(const std::vector<std::string>& inputs, const std::string& folder,
                                              const container::ExtractOptions& options, container::ItemNaming& naming,
                                              RunListener& listener, unsigned jobs, bool keep_going);

}  // namespace omf::app
