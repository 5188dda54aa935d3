/*
 * Removes the temporary files that a stopped run left in an output folder and reports them in one
 * notice.
 */
#include "app/leftover_temps.h"

#include <vector>

#include "platform/temp_names.h"

namespace omf::app {

void ClearLeftoverTemps(const std::string& folder, container::ExtractObserver* observer) {
  const std::vector<std::string> removed = RemoveLeftoverTempsIn(folder);
  // Removal happens even without an observer; nothing is said when no file was removed.
  if (removed.empty() || observer == nullptr) return;
  // At most three names are given, so five removed files read "a, b, c and 2 more".
  constexpr std::size_t kNamed = 3;
  std::string text = "Removed " + std::to_string(removed.size()) +
                     (removed.size() == 1 ? " temporary file" : " temporary files") + " that a stopped run left in " +
                     folder + ": ";
  for (std::size_t i = 0; i < removed.size() && i < kNamed; ++i) text += (i > 0 ? ", " : "") + removed[i];
  if (removed.size() > kNamed) text += " and " + std::to_string(removed.size() - kNamed) + " more";
  observer->Notice(text);
}

}  // namespace omf::app
