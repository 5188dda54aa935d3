// Errors raised by the stream, file and line-list layer.
//
// Every failure the engine reports is an omf::Error. The platform layer
// raises five messages; those about a file name it, and each is followed
// by the reason where there is one ("Cannot open file /d/a.omf: Permission
// denied", "Stream write error: /out/0001.dat: No space left on device");
// everything above it (container format faults, refused items) derives its
// own messages from the same type so that callers need a single catch.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace omf {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The system's text for an errno value ("No space left on device").
std::string SystemReason(int error_number);

// Reasons the program gives where the system has none.
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kInUse = "the file is in use by another program";
inline constexpr const char* kIsRunInput = "it is one of this run's inputs";

// Each takes the reason to append after ": "; none when it is empty.
// "Cannot open file %s"
[[nodiscard]] Error CannotOpenFile(const std::string& path, const std::string& reason = {});
// "Cannot create file %s"
[[nodiscard]] Error CannotCreateFile(const std::string& path, const std::string& reason = {});
// "Stream read error: %s", naming the file that could not be read
[[nodiscard]] Error StreamReadError(const std::string& path, const std::string& reason = {});
// "Stream write error: %s", naming the file that could not be written
[[nodiscard]] Error StreamWriteError(const std::string& path, const std::string& reason = {});

}  // namespace omf
