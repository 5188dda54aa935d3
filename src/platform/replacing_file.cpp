/*
 * Writes a whole string through ReplacingFile; a throw before Commit leaves the old file as it
 * was.
 */
#include "platform/replacing_file.h"

namespace omf {

void WriteWholeFile(const std::string& target, const std::string& content) {
  ReplacingFile file(target);
  file.Stream().Write(content.data(), content.size());
  file.Commit();
}

}  // namespace omf
