/*
 * Formats digests as hexadecimal text, and hashes a single buffer in one call with a fresh Sha256.
 */
#include "platform/sha256.h"

namespace omf {

std::string Sha256Hex(const Sha256::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    // High nibble first: the byte 0xA7 gives "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string Sha256Hex(const void* data, std::size_t n) {
  Sha256 hash;
  hash.Update(data, n);
  return Sha256Hex(hash.Final());
}

}  // namespace omf
