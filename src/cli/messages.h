// What `omf` says on standard error. Every message starts with "omf: ",
// so that it stands out among the output of other programs in a pipeline;
// the progress line is the one exception (run_reporter.h).
#pragma once

#include <string_view>

namespace omf::cli {

// Writes "omf: <text>" and a line end to standard error, in one write.
void Say(std::string_view text);

}  // namespace omf::cli
