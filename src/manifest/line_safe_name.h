// Names that a manifest line can hold.
//
// A manifest names containers and item files one per line, so a path with
// a carriage return, a line feed or a NUL byte in it cannot be written into
// one: read back, it would be cut into other lines (naming another file, or
// none) or end the text. Such a name is refused before a run writes
// anything.
#pragma once

#include <string>
#include <string_view>

namespace omf::manifest {

// The name in double quotes with its control characters made visible: CR,
// LF and NUL as \r, \n and \0, the others as \xHH ("/d/c.omf\r").
std::string ShownName(std::string_view name);

// Raises an omf::Error when `name` holds a CR, an LF or a NUL byte:
// `<what> "<name>" cannot be named in result.log: its name holds a carriage
// return (\r)`.
void RequireOneLine(std::string_view what, std::string_view name);

}  // namespace omf::manifest
