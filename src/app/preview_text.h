// How the item browser shows an item's bytes: hexadecimal lines, and a
// test whether the bytes are text worth showing as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace omf::app {

inline constexpr std::size_t kHexLineBytes = 16;

// One line of the hexadecimal view: the offset (8 hex digits), up to 16
// bytes in hex, a gap after the eighth, then the same bytes as text with
// "." for what is not printable ASCII. A short last line keeps the text
// column where the others have it:
//   "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP"
std::string HexLine(std::uint64_t offset, const unsigned char* bytes, std::size_t n);

// Whether the bytes read as text: valid UTF-8 without control characters
// other than tab, line feed, carriage return and form feed; NUL bytes only
// as a tail (the rebuild ends an item with one). `whole` says the bytes are
// the whole item; otherwise a character cut at their end is accepted.
// Nothing (n == 0) is not text.
bool LooksLikeText(const unsigned char* bytes, std::size_t n, bool whole);

}  // namespace omf::app
