#include "cli/output_status.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "platform/error.h"

namespace omf::cli {

int FinishOutput(StandardOutput& out, int status) {
  out.Flush();
  if (out.Error() == 0 || out.ReaderGone()) return status;
  Say(StreamWriteError(SystemReason(out.Error())).what());
  return status == kExitDone ? kExitError : status;
}

}  // namespace omf::cli
