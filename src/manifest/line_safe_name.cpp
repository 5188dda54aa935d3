/*
 * Guards and shows names that must fit on one manifest line. ShownName quotes a name with its
 * control bytes made visible, and RequireOneLine refuses a name that holds a CR, an LF or a NUL,
 * quoting it in the error.
 */
#include "manifest/line_safe_name.h"

#include <cstdio>

#include "platform/error.h"

namespace omf::manifest {

std::string ShownName(std::string_view name) {
  std::string shown = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\0') {
      shown += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
      shown += hex;
    } else {
      shown += c;
    }
  }
  shown += '"';
  return shown;
}

void RequireOneLine(std::string_view what, std::string_view name) {
  // The explicit length of 3 keeps the NUL in the search set; a plain literal would end before it.
  const std::size_t at = name.find_first_of(std::string_view("\r\n\0", 3));
  if (at == std::string_view::npos) return;
  const char c = name[at];
  const char* held = c == '\r' ? "a carriage return (\\r)" : c == '\n' ? "a line feed (\\n)" : "a NUL byte (\\0)";
  throw Error(std::string(what) + " " + ShownName(name) + " cannot be named in result.log: its name holds " + held);
}

}  // namespace omf::manifest
