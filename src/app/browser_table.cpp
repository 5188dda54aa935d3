/*
 * Builds the browser table's contents from a container scan: one row per scanned entry, each
 * cell's text, a numeric sort key per column, and the filter box's test. RowsOf copies scan
 * entries into rows once per directory read. CellText and SortKey then read those rows column by
 * column. RowFilter is made from the box's text once and then asked about every row.
 */
#include "app/browser_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "container/item_id_hex.h"
#include "platform/byte_size.h"

namespace omf::app {

// Rows follow the scan's entry order; status stays unset here, since it is filled only when a
// manifest's status is shown.
std::vector<BrowserRow> RowsOf(const container::ContainerScan& scan) {
  std::vector<BrowserRow> rows;
  rows.reserve(scan.entries.size());
  for (const auto& e : scan.entries) {
    BrowserRow& row = rows.emplace_back();
    row.index = e.index;
    row.id = e.entry.item_id;
    row.type = e.loc.type;
    row.kind = e.loc.kind;
    // Entries without data get size 0, so sorting by size puts them with empty items.
    row.size = e.loc.kind == container::ItemKind::kNoData ? 0 : e.loc.data_size;
    row.blocks = e.blocks;
    row.shares_with = e.shares_with;
  }
  return rows;
}

const char* ColumnTitle(BrowserColumn column) {
  switch (column) {
    case BrowserColumn::kIndex:
      return "Entry";
    case BrowserColumn::kId:
      return "Id";
    case BrowserColumn::kType:
      return "Type";
    case BrowserColumn::kKind:
      return "Kind";
    case BrowserColumn::kSize:
      return "Data size";
    case BrowserColumn::kBlocks:
      return "Blocks";
    case BrowserColumn::kStatus:
      return "Status";
  }
  return "";
}

std::string CellText(const BrowserRow& row, BrowserColumn column) {
  const bool has_data = row.kind != container::ItemKind::kNoData;
  switch (column) {
    case BrowserColumn::kIndex:
      return std::to_string(row.index);
    case BrowserColumn::kId:
      return container::ItemIdHex(row.id);
    case BrowserColumn::kType:
      return std::to_string(row.type);
    case BrowserColumn::kKind: {
      std::string text = container::KindName(row.kind);
      if (row.shares_with != container::kNoEarlierEntry) text += ", as entry " + std::to_string(row.shares_with);
      return text;
    }
    case BrowserColumn::kSize:
      if (!has_data) return {};
      return row.size < 1024 ? std::to_string(row.size)
                             : std::to_string(row.size) + " (" + FormatByteSize(row.size) + ")";
    case BrowserColumn::kBlocks:
      return has_data ? std::to_string(row.blocks) : std::string();
    case BrowserColumn::kStatus:
      return row.status ? container::StatusWords(*row.status) : std::string();
  }
  return {};
}

std::uint64_t SortKey(const BrowserRow& row, BrowserColumn column) {
  switch (column) {
    case BrowserColumn::kIndex:
      return row.index;
    case BrowserColumn::kId:
      return row.id;
    case BrowserColumn::kType:
      return row.type;
    case BrowserColumn::kKind:
      return static_cast<std::uint64_t>(row.kind);
    case BrowserColumn::kSize:
      return row.size;
    case BrowserColumn::kBlocks:
      return row.blocks;
    case BrowserColumn::kStatus:
      // Shifted by one so that rows without a status key as 0 and sort before every status.
      return row.status ? static_cast<std::uint64_t>(*row.status) + 1 : 0;
  }
  return 0;
}

RowFilter::RowFilter(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return;
  all_ = false;
  // At most ten digits keeps stoll in range. The text is kept for the id search too, so "25"
  // matches type 25 and also any id containing 25.
  if (text.size() <= 10 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    type_ = std::stoll(std::string(text));
  }
  hex_.assign(text);
  std::transform(hex_.begin(), hex_.end(), hex_.begin(), [](unsigned char c) { return std::toupper(c); });
  // Only a longer text loses its prefix, so "0x" alone is still searched for as it stands.
  if (hex_.size() > 2 && hex_.compare(0, 2, "0X") == 0) hex_.erase(0, 2);
}

bool RowFilter::Matches(const BrowserRow& row) const {
  // Compared as signed 64-bit so that type_ -1 (no number) never equals a row's unsigned type.
  if (all_ || static_cast<std::int64_t>(row.type) == type_) return true;
  // The id as item file names show it (ItemIdHex), without a string per row.
  char id[16];
  // %04X pads to at least four digits, e.g. id 0x1A gives "001A". Sixteen bytes hold all eight
  // digits of a 32-bit id.
  const int n = std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(row.id));
  return std::string_view(id, static_cast<std::size_t>(n)).find(hex_) != std::string_view::npos;
}

}  // namespace omf::app
