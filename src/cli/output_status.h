// How the state of standard output decides the end of a command.
#pragma once

#include <string>

#include "platform/standard_output.h"

namespace omf::cli {

// Flushes `out`, then gives the command's exit status: `status` when
// everything went out, or when the reader closed the pipe (a quiet end, as
// when a pager quits); otherwise says "Stream write error" with the
// system's reason and gives 1 in place of a 0.
int FinishOutput(StandardOutput& out, int status);

// The same for a run (extract, replay), whose work is the files it writes
// and whose standard output only reports on them: when standard output
// failed but the run completed (`status` 0 or 3), says so, adds that the
// run itself was completed (`completed`: "the extraction completed and
// result.log was written"), and gives 3. After an error or a stop the
// status stays.
int FinishRunOutput(StandardOutput& out, int status, const std::string& completed);

}  // namespace omf::cli
