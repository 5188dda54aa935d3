// What tells the item browser that its container has changed since it
// read the directory: the file it is (device, inode), its size and the
// time of its last change. Another program (or the main window) may
// replay it, or rebuild a new file over its name, while a browser shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "container/container_file.h"
#include "platform/paths.h"

namespace omf::app {

struct ContainerStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the file system's clock ticks
  bool operator==(const ContainerStamp&) const = default;
};

ContainerStamp StampOf(container::ContainerFile& file);
// The stamp of the file at `path`, looked at without opening it; none when
// nothing is there.
std::optional<ContainerStamp> StampAt(const std::string& path);

}  // namespace omf::app
