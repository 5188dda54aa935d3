// An ItemId as item file names and listings show it: upper-case
// hexadecimal, at least four digits (id 26 -> "001A", id 0x12345 ->
// "12345"). The item file of an id is named "<hex>.dat" (ItemNaming).
#pragma once

#include <cstdint>
#include <string>

namespace omf::container {

std::string ItemIdHex(std::uint32_t item_id);

}  // namespace omf::container
