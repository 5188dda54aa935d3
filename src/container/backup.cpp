#include "container/backup.h"

#include <cerrno>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"

namespace omf::container {
namespace {

std::string BackupName(const std::string& container_path, unsigned k) {
  return CompanionPath(container_path, ".bak" + (k == 0 ? std::string() : "." + std::to_string(k)));
}

}  // namespace

std::string FreeBackupPath(const std::string& container_path) {
  unsigned k = 0;
  while (PathExists(BackupName(container_path, k))) ++k;
  return BackupName(container_path, k);
}

std::string BackUpContainer(ContainerFile& file) {
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    std::string path = FreeBackupPath(file.Path());
    try {
      ReplacingFile backup(path, ReplacingFile::Placement::kCreateNew);
      FileStream& out = backup.Stream();
      for (std::uint64_t pos = 0, size = file.FileSize(); pos < size;) {
        file.CheckInterrupt();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, buf.size()));
        if (file.Stream().ReadAt(pos, buf.data(), want) != want) {
          throw StreamReadError(file.Path());
        }
        out.Write(buf.data(), want);
        pos += want;
      }
      backup.Commit();
      return path;
    } catch (const Error&) {
      // Another program took the name meanwhile: the next free one.
      if (!PathExists(path)) throw;
    }
  }
}

}  // namespace omf::container
