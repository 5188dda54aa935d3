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

}  // namespace omf::app
