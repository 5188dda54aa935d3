// The kind of the inputs in the window's list and of a run: every input of
// one list and one run is of the same kind. The Add dialog's filters choose
// it (InputKindFor), and it says what Process does with each input.
#pragma once

#include <cstdint>

namespace omf::app {

enum class InputKind : std::uint8_t {
  kNone,          // nothing added yet: Process does nothing
  kContainers,    // extracted, with a result.log
  kManifests,     // log files, replayed
  kProjectLists,  // a project list's lines: manifests, replayed
};

}  // namespace omf::app
