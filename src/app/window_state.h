// The main window's own state, shared by the input list commands and the
// run: the input kind, the Add dialog's filter and the run's context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/input_kind.h"
#include "app/processing_run.h"
#include "app/window_port.h"

namespace omf::app {

struct WindowState {
  // The kind of input chosen at the last accepted Add.
  InputKind input_kind = InputKind::kNone;
  // The Add dialog's filter accepted last, counted from 1, and the folder
  // of the files it gave (empty: none yet); the window keeps both for its
  // next start too.
  int filter_position = kFilterContainers;
  std::string add_folder;
  bool running = false;
  RunContext run;
  // The project list loaded last, and for each item of the input list the
  // line of that list it came from (counted from 1; 0 for an item that did
  // not come from it), so that an empty line can be named.
  std::string project_list;
  std::vector<std::int32_t> item_lines;
};

// The input kind a filter position of the Add dialog stands for; kNone for
// a position without a filter.
InputKind InputKindFor(int filter_position);

}  // namespace omf::app
