/*
 * Formats hex-view lines and decides whether bytes read as printable UTF-8 text. LooksLikeText
 * uses SequenceLength to step over each multibyte character and checks its continuation bytes.
 */
#include "app/preview_text.h"

namespace omf::app {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes the UTF-8 sequence led by `lead` takes, or 0 when `lead` cannot
// start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only lead overlong two-byte forms; continuation
  // bytes 0x80–0xBF and leads from 0xF5 up give 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string HexLine(std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
  std::string line;
  line.reserve(10 + kHexLineBytes * 3 + 2 + kHexLineBytes);
  for (int shift = 28; shift >= 0; shift -= 4) line += kHexDigits[(offset >> shift) & 0xF];
  line += ' ';
  for (std::size_t i = 0; i < kHexLineBytes; ++i) {
    // Index 8 gets two spaces, which puts the gap after the eighth byte; missing bytes of a short
    // line become two spaces, so the text column stays aligned.
    line += i == kHexLineBytes / 2 ? "  " : " ";
    if (i < n) {
      line += kHexDigits[bytes[i] >> 4];
      line += kHexDigits[bytes[i] & 0xF];
    } else {
      line += "  ";
    }
  }
  line += "  ";
  for (std::size_t i = 0; i < n && i < kHexLineBytes; ++i) {
    line += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  }
  return line;
}

bool LooksLikeText(const unsigned char* bytes, std::size_t n, bool whole) {
  std::size_t end = n;
  if (whole) {
    while (end > 0 && bytes[end - 1] == 0) --end;
  }
  if (end == 0) return false;
  for (std::size_t i = 0; i < end;) {
    const unsigned char c = bytes[i];
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      ++i;
      continue;
    }
    if (c == 0x7F) return false;
    const std::size_t len = SequenceLength(c);
    if (len == 0) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= end) return !whole;  // cut at the end of what was read
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace omf::app
