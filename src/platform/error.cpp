#include "platform/error.h"

#include <cstring>
#include <string_view>
#include <type_traits>

namespace omf {
namespace {

// head + subject, then ": " + reason when there is one.
std::string Message(std::string_view head, std::string_view subject, std::string_view reason) {
  std::string out;
  out.reserve(head.size() + subject.size() + 2 + reason.size());
  out.append(head).append(subject);
  if (!reason.empty()) out.append(": ").append(reason);
  return out;
}

}  // namespace

std::string SystemReason(int error_number) {
  // strerror_r in its GNU or XSI form, whichever the C library gives.
  char buf[256] = {};
  const auto result = ::strerror_r(error_number, buf, sizeof buf);
  if constexpr (std::is_same_v<decltype(result), char* const>) {
    return result;
  } else {
    return result == 0 ? std::string(buf) : "error " + std::to_string(error_number);
  }
}

Error CannotOpenFile(const std::string& path, const std::string& reason) {
  return Error(Message("Cannot open file ", path, reason));
}

Error CannotCreateFile(const std::string& path, const std::string& reason) {
  return Error(Message("Cannot create file ", path, reason));
}

Error StreamReadError(const std::string& reason) { return Error(Message("Stream read error", {}, reason)); }

Error StreamWriteError(const std::string& reason) { return Error(Message("Stream write error", {}, reason)); }

Error ListIndexOutOfBounds(std::int64_t index) {
  return Error("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace omf
