/*
 * Builds the stamp that shows whether a container changed: StampOf reads it from an open file, and
 * StampAt reads it from a path without opening the file. Both leave `modified` at zero when the
 * last write time cannot be read.
 */
#include "app/container_stamp.h"

#include <filesystem>

namespace omf::app {

ContainerStamp StampOf(container::ContainerFile& file) {
  ContainerStamp stamp;
  stamp.identity = file.Stream().Identity();
  stamp.size = file.FileSize();
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(file.Path(), ec);
  if (!ec) stamp.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  return stamp;
}

std::optional<ContainerStamp> StampAt(const std::string& path) {
  const auto identity = IdentityOf(path);
  if (!identity) return std::nullopt;
  ContainerStamp stamp;
  stamp.identity = *identity;
  std::error_code ec;
  stamp.size = std::filesystem::file_size(path, ec);
  // Unlike the write time, a size that cannot be read gives no stamp at all.
  if (ec) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (!ec) stamp.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  return stamp;
}

}  // namespace omf::app
