// Test-only: a fresh temporary folder, removed with everything in it, and
// file helpers that take UTF-8 paths on every system.
#pragma once

#include <string>

#include "support/container_builder.h"

namespace omf::testing {

// `path` with every "/" turned into the native separator ("\" on
// Windows), so expected paths read alike in tests on every system.
std::string Native(std::string path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The folder joined with `name`, whose "/" become native separators.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace omf::testing
