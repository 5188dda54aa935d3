// Many new files made durable by one flush.
//
// An extraction writes thousands of item files, and a manifest that names
// them must not reach the disk before they do: after a power cut it would
// name empty or zero-filled files. A flush of each file (fsync) costs a
// wait on the disk per file; one flush of the whole file system after the
// last of them (syncfs on Linux) writes them all out together, their
// names with them. Where the system offers no such flush to a user
// (Windows: a volume is flushed only with administrator rights), each file
// is flushed before it is closed instead.
#pragma once

#include <string>

#include "platform/file_stream.h"

namespace omf {

// Called on each new file of such a batch before it is closed: flushes it
// where FlushFileSystemOf cannot (Windows), else does nothing. Raises
// "Stream write error" naming the file.
void FlushBeforeClose(FileStream& file);

// Called once after the last file of a batch was closed: every file
// written into the file system that holds `folder` is on the disk, with
// its name, when it returns. Linux: syncfs; other POSIX systems: sync;
// Windows: nothing left to do. Raises "Stream write error" naming the
// folder, with the system's reason (a disk that failed a write since).
void FlushFileSystemOf(const std::string& folder);

}  // namespace omf
