#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace omf {

std::string SystemReason(int error_number) {
  // The C runtime says "Filename too long"; the message reads as on POSIX
  // systems.
  if (error_number == ENAMETOOLONG) return "File name too long";
  char buf[256] = {};
  if (::strerror_s(buf, sizeof buf, error_number) != 0) return "error " + std::to_string(error_number);
  return buf;
}

}  // namespace omf
