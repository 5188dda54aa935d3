/*
 * Converts UTF-8 text to and from filesystem paths by copying its bytes unchanged through char8_t
 * strings.
 */
#include "platform/native_path.h"

namespace omf {

std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace omf
