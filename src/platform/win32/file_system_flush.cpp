#include "platform/file_system_flush.h"

namespace omf {

// FlushFileBuffers on the file: Windows flushes a whole volume only for an
// administrator, so each file goes to the disk on its own.
void FlushBeforeClose(FileStream& file) { file.Sync(); }

void FlushFileSystemOf(const std::string& /*folder*/) {}

}  // namespace omf
