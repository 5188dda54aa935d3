// How the state of standard output decides the end of a command.
#pragma once

#include "platform/standard_output.h"

namespace omf::cli {

// Flushes `out`, then gives the command's exit status: `status` when
// everything went out, or when the reader closed the pipe (a quiet end, as
// when a pager quits); otherwise says "Stream write error" with the
// system's reason and gives 1 in place of a 0.
int FinishOutput(StandardOutput& out, int status);

}  // namespace omf::cli
