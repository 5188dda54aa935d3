/*
 * Suggests a known name for a mistyped one by computing an edit distance to each candidate and
 * keeping the nearest one within that candidate's limit.
 */
#include "cli/closest_name.h"

#include <algorithm>
#include <cstddef>

namespace omf::cli {
namespace {

// Optimal string alignment distance.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // A row-major table with a.size()+1 rows of w columns; d[i*w+j] is the distance between the
  // first i characters of a and the first j characters of b.
  const std::size_t w = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * w);
  for (std::size_t i = 0; i <= a.size(); ++i) d[i * w] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + change});
      // A swap of neighbours, such as "ab" against "ba", costs 1 here instead of the 2 that two
      // changes would cost.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, d[(i - 2) * w + j - 2] + 1);
      }
      d[i * w + j] = best;
    }
  }
  return d[a.size() * w + b.size()];
}

}  // namespace

std::string ClosestName(std::string_view typed, const std::vector<std::string>& names) {
  std::string closest;
  std::size_t best = 0;
  for (const std::string& name : names) {
    const std::size_t limit = name.size() <= 4 ? 1 : 2;
    const std::size_t distance = EditDistance(typed, name);
    // The strict < keeps the earliest of equally near names, so the order of `names` breaks ties.
    if (distance <= limit && 2 * distance < name.size() && (closest.empty() || distance < best)) {
      closest = name;
      best = distance;
    }
  }
  return closest;
}

}  // namespace omf::cli
