// Item file names: the ItemId in upper-case hexadecimal, at least four
// digits, then ".dat" (id 26 -> "001A.dat", id 0x12345 -> "12345.dat").
#pragma once

#include <cstdint>
#include <string>

namespace omf::container {

std::string ItemIdHex(std::uint32_t item_id);
std::string ItemFileName(std::uint32_t item_id);

}  // namespace omf::container
