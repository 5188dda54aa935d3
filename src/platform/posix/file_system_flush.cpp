#include "platform/file_system_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/fault_injection.h"

namespace omf {

void FlushBeforeClose(FileStream& /*file*/) {}

void FlushFileSystemOf(const std::string& folder) {
  const FaultStep step;
  if (const int fault = step.Fault(FaultSite::kSync, folder)) throw StreamWriteError(folder, SystemReason(fault));
#ifdef __linux__
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw StreamWriteError(folder, SystemReason(errno));
  // Since Linux 5.8 it also reports a write that failed in the background
  // since the folder was opened.
  const int flushed = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (flushed != 0) throw StreamWriteError(folder, SystemReason(error));
#else
  ::sync();
#endif
  step.Done({.change = FileChange::kFileSystemSynced, .path = folder});
}

}  // namespace omf
