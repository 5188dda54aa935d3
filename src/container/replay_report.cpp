#include "container/replay_report.h"

namespace omf::container {

const char* ActionName(ItemAction action) {
  switch (action) {
    case ItemAction::kReplaced:
      return "replaced";
    case ItemAction::kKept:
      return "kept";
    case ItemAction::kRefused:
      return "refused";
    case ItemAction::kPassedOver:
      return "passed over";
    case ItemAction::kFromFile:
      return "from file";
  }
  return "?";
}

Error ItemLinesMissing(std::int64_t index, std::int64_t lines_after_source, std::size_t entries,
                       const std::string& container, const std::string& manifest) {
  const std::int64_t lines = lines_after_source < 0 ? 0 : lines_after_source;
  std::string text = ListIndexOutOfBounds(index).what();
  text += manifest.empty() ? std::string(": ") : ": manifest " + manifest + " has ";
  text += std::to_string(lines) + (lines == 1 ? " line" : " lines") + " after the #Source: line of " + container +
          ", whose directory has " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
  return Error(text);
}

}  // namespace omf::container
