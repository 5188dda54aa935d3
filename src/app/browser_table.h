// The item browser's table: one row per directory entry, its cells as text,
// the key each column sorts by, and the filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/replay_report.h"
#include "container/verify.h"

namespace omf::app {

// kStatus is shown only when the browser shows a manifest's status.
enum class BrowserColumn { kIndex, kId, kType, kKind, kSize, kBlocks, kStatus };
inline constexpr int kBrowserColumnCount = 7;

struct BrowserRow {
  std::uint32_t index = 0;  // directory entry
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  container::ItemKind kind = container::ItemKind::kNoData;
  std::uint64_t size = 0;    // DataSize
  std::uint64_t blocks = 0;  // blocks its data run enters
  std::uint32_t shares_with = container::kNoEarlierEntry;
  // What a replay of the manifest shown would do with the entry.
  std::optional<container::EntryStatus> status;
};

std::vector<BrowserRow> RowsOf(const container::ContainerScan& scan);

const char* ColumnTitle(BrowserColumn column);
// Index "12", id "001A" (as in item file names), type "25", kind "in place"
// (with "as entry 3" for an entry sharing an earlier one's item), size
// "3000 (2.9 KiB)", blocks "7"; size and blocks are empty without data;
// status in StatusWords ("unchanged", "edited, goes back in place"), empty
// without one.
std::string CellText(const BrowserRow& row, BrowserColumn column);
// The column's value as a number, so that sorting follows the values.
std::uint64_t SortKey(const BrowserRow& row, BrowserColumn column);
// The filter box: a row matches when its id (hexadecimal, part of it, case
// and an "0x" prefix ignored) or its type (the whole number) matches the
// text; an empty text matches every row. Made once per text, asked per row.
class RowFilter {
 public:
  explicit RowFilter(std::string_view text);
  bool Matches(const BrowserRow& row) const;

 private:
  bool all_ = true;
  std::string hex_;         // upper case, without "0x"
  std::int64_t type_ = -1;  // the text as a whole number, or -1
};

}  // namespace omf::app
