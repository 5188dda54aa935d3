/*
 * Formats an ItemId as upper-case hexadecimal, padded with zeros to four digits.
 */
#include "container/item_id_hex.h"

#include <cstdio>

namespace omf::container {

std::string ItemIdHex(std::uint32_t item_id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(item_id));
  return buf;
}

}  // namespace omf::container
