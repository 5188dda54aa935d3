/*
 * Makes a fresh folder in the system's temporary folder by appending ten random lowercase letters
 * or digits to a prefix, trying at most 100 names. Also removes folder trees. Each change that
 * actually happens is reported to a FaultStep.
 */
#include "platform/temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/native_path.h"
#include "platform/paths.h"

namespace omf {

std::string MakeTempFolder(const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw CannotCreateFile(prefix, ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name += kChars[random() % (sizeof kChars - 1)];
    const std::filesystem::path folder = base / NativePath(name);
    const FaultStep step;
    // create_directory returns false with no error when the name is taken, so another name is
    // tried; any real error ends the attempts at once.
    if (std::filesystem::create_directory(folder, ec)) {
      std::string made = Utf8Path(folder);
      step.Done({.change = FileChange::kFolderCreated, .path = made});
      return made;
    }
    if (ec) throw CannotCreateFile(Utf8Path(folder), ec.message());
  }
  throw CannotCreateFile(JoinPath(Utf8Path(base), prefix), "no free name");
}

void RemoveFolderTree(const std::string& folder) noexcept {
  const FaultStep step;
  std::error_code ec;
  const auto removed = std::filesystem::remove_all(NativePath(folder), ec);
  // Reported only when something was removed; a missing folder or an error passes silently.
  if (!ec && removed > 0) step.Done({.change = FileChange::kRemoved, .path = folder});
}

}  // namespace omf
