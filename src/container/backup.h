// Backups of a container before it is changed in place.
//
// A backup never replaces anything: it takes the first free name of
// "<name>.bak", "<name>.bak.1", "<name>.bak.2", ... and is written as a
// whole (platform/replacing_file.h), so an existing backup, perhaps the
// only copy of the original, survives every later run.
#pragma once

#include <string>

#include "container/container_file.h"

namespace omf::container {

// The name the next backup of `container_path` would take.
std::string FreeBackupPath(const std::string& container_path);

// Copies the whole container to a free backup name; returns that name.
std::string BackUpContainer(ContainerFile& file);

}  // namespace omf::container
