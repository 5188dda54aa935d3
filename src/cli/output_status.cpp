/*
 * Maps the final state of standard output onto the exit status. A write error turns success into
 * 1, or into 3 for runs whose files were done, while a reader closing the pipe counts as no error.
 */
#include "cli/output_status.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "platform/error.h"

namespace omf::cli {

int FinishOutput(StandardOutput& out, int status) {
  out.Flush();
  if (out.Error() == 0 || out.ReaderGone()) return status;
  Say(StreamWriteError(StandardOutput::kName, SystemReason(out.Error())).what());
  // Only a 0 becomes 1; a status that already tells of trouble is kept.
  return status == kExitDone ? kExitError : status;
}

int FinishRunOutput(StandardOutput& out, int status, const std::string& completed) {
  out.Flush();
  if (out.Error() == 0 || out.ReaderGone()) return status;
  std::string text = StreamWriteError(StandardOutput::kName, SystemReason(out.Error())).what();
  // Statuses other than 0 and 3 (error, usage, signal) are returned unchanged, with the message
  // but without the note about the completed run.
  if (status != kExitDone && status != kExitPartial) {
    Say(text);
    return status;
  }
  Say(text + "; only the report there is incomplete: " + completed);
  return kExitPartial;
}

}  // namespace omf::cli
