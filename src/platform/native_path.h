// UTF-8 path text to and from std::filesystem paths. On Windows a
// std::filesystem::path built from a plain std::string reads it in the
// ANSI code page, so every conversion goes through char8_t.
#pragma once

#include <filesystem>
#include <string>

namespace omf {

std::filesystem::path NativePath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

}  // namespace omf
