/*
 * Writes each message as one prefixed line to standard error with a single fwrite.
 */
#include "cli/messages.h"

#include <cstdio>
#include <string>

namespace omf::cli {

void Say(std::string_view text) {
  std::string line = "omf: ";
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace omf::cli
