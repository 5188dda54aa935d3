#include "app/window_advice.h"

#include <string_view>

namespace omf::app {

std::string InWindowWords(const std::string& message) {
  // "...: give that folder as the output folder (omf replay -o <folder>) to
  // take the item files from there"
  static constexpr std::string_view kGive = "give that folder as the output folder (omf replay -o ";
  static constexpr std::string_view kRest = ") to take the item files from there";
  const std::size_t give = message.find(kGive);
  if (give == std::string::npos) return message;
  const std::size_t rest = message.find(kRest, give + kGive.size());
  if (rest == std::string::npos) return message;
  return message.substr(0, give) +
         "choose that folder in Select Directory when you process the log file, to take the item files from there" +
         message.substr(rest + kRest.size());
}

}  // namespace omf::app
