/*
 * Makes a temporary folder with a fresh random name under the system's temporary folder and
 * removes it with all its contents on destruction. The file helpers take UTF-8 paths, pass them
 * through NativePath, and throw std::runtime_error naming the path when reading or writing fails.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/native_path.h"
#include "platform/paths.h"

namespace omf::testing {
namespace fs = std::filesystem;

std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', kPathSeparator);
  return path;
}

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  // create_directory returns false for a name that already exists, so an existing folder is never
  // reused; after 100 taken names construction throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("omf-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = Utf8Path(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + Utf8Path(base));
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; whatever cannot be removed stays.
  fs::remove_all(NativePath(path_), ec);
}

std::string TempDir::operator/(const std::string& name) const { return JoinPath(path_, Native(name)); }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open also fails the write, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

bool FileExists(const std::string& path) { return fs::exists(NativePath(path)); }

}  // namespace omf::testing
