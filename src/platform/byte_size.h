// Byte counts as people read them: "512 bytes", "2.9 KiB", "12.3 MiB",
// "1.0 GiB" (powers of 1024, one decimal).
#pragma once

#include <cstdint>
#include <string>

namespace omf {

std::string FormatByteSize(std::uint64_t bytes);

}  // namespace omf
