// Manifest vocabulary: the directive tags and the table of format names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace omf::manifest {

// What a "#Format:" line selects: how the containers named after it get
// their items back.
enum ManifestFormat : std::uint8_t {
  kFormatInPlace,  // "OMF": replaced in place
  kFormatRebuild,  // "EOMF": rebuilt into the output folder
  kFormatUnknown,  // any other name, or none: the sources are passed over
};

struct FormatRow {
  std::string_view name;
  ManifestFormat format;
};

inline constexpr std::array<FormatRow, 2> kFormatTable{{
    {"OMF", kFormatInPlace},
    {"EOMF", kFormatRebuild},
}};

// The name a "#Format:" line gives `format` (empty for kFormatUnknown).
constexpr std::string_view FormatName(ManifestFormat format) {
  for (const auto& row : kFormatTable) {
    if (row.format == format) return row.name;
  }
  return {};
}

inline constexpr std::string_view kTagFormat = "#Format:";
inline constexpr std::string_view kTagSource = "#Source:";
inline constexpr std::string_view kTagTarget = "#Target";

// The line a writer emits for a directive: the tag, one blank, the argument.
inline std::string DirectiveLine(std::string_view tag, std::string_view argument) {
  std::string line(tag);
  line += ' ';
  line += argument;
  return line;
}

}  // namespace omf::manifest
