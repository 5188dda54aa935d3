// Backups of a container before it is changed in place.
//
// A backup never replaces anything: it takes the first free name of
// "<name>.bak", "<name>.bak.1", "<name>.bak.2", ... and is written as a
// whole (platform/replacing_file.h), so an existing backup, perhaps the
// only copy of the original, survives every later run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "container/container_file.h"
#include "platform/interrupt.h"

namespace omf::container {

// The name the next backup of `container_path` would take.
std::string FreeBackupPath(const std::string& container_path);

// Copies the whole container to a free backup name; returns that name.
std::string BackUpContainer(ContainerFile& file);

// The newest backup of `container_path`: of "<name>.bak", "<name>.bak.1",
// ... the one written last (the latest modification time; of equal ones
// the higher number). As a backup takes the first free name, the highest
// number is not always the newest. Regular files only; none when there
// is none.
std::optional<std::string> NewestBackupPath(const std::string& container_path);

struct RestoreOptions {
  bool dry_run = false;  // check everything, write nothing
  const InterruptFlag* interrupt = nullptr;
  // Told of an unfinished replay of the container rolled back first.
  std::function<void(const std::string&)> notice;
};

// Puts the backup at `backup_path` in the place of the container at
// `container_path` (its real file, links resolved), as a whole-file write
// (platform/replacing_file.h): the container is the backup's copy, or as
// it was. The backup must be a regular file at its name (a link is not
// followed) and a container that reads completely; it stays as it is. An
// unfinished replay of the container is rolled back first. The container's
// undo record goes, as it belongs to the file replaced. Raises "Cannot
// restore <path> from the backup <backup>: <why>" and the errors of the
// write.
void RestoreBackup(const std::string& container_path, const std::string& backup_path,
                   const RestoreOptions& options = {});

}  // namespace omf::container
