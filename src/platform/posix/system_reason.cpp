#include <cstring>
#include <type_traits>

#include "platform/error.h"

namespace omf {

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

}  // namespace omf
