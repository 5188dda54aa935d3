// The error raised for a container that breaks the format.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace omf::container {

// Message: "Corrupt container <path>: <what> (file offset <offset>)".
class CorruptContainer : public Error {
 public:
  CorruptContainer(const std::string& path, const std::string& what, std::uint64_t offset);
};

}  // namespace omf::container
