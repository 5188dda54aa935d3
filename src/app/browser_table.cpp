#include "app/browser_table.h"

#include <algorithm>
#include <cctype>

#include "container/item_file_name.h"
#include "platform/byte_size.h"

namespace omf::app {

std::vector<BrowserRow> RowsOf(const container::ContainerScan& scan) {
  std::vector<BrowserRow> rows;
  rows.reserve(scan.entries.size());
  for (const auto& e : scan.entries) {
    BrowserRow& row = rows.emplace_back();
    row.index = e.index;
    row.id = e.entry.item_id;
    row.type = e.loc.type;
    row.kind = e.loc.kind;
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
  }
  return "";
}

const char* KindName(container::ItemKind kind) {
  switch (kind) {
    case container::ItemKind::kPlain:
      return "data";
    case container::ItemKind::kSized:
      return "in place";
    case container::ItemKind::kNoData:
      break;
  }
  return "no data";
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
      std::string text = KindName(row.kind);
      if (row.shares_with != container::kNoEarlierEntry) text += ", as entry " + std::to_string(row.shares_with);
      return text;
    }
    case BrowserColumn::kSize:
      if (!has_data) return {};
      return row.size < 1024 ? std::to_string(row.size)
                             : std::to_string(row.size) + " (" + FormatByteSize(row.size) + ")";
    case BrowserColumn::kBlocks:
      return has_data ? std::to_string(row.blocks) : std::string();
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
  }
  return 0;
}

bool RowMatches(const BrowserRow& row, std::string_view filter) {
  while (!filter.empty() && std::isspace(static_cast<unsigned char>(filter.front()))) filter.remove_prefix(1);
  while (!filter.empty() && std::isspace(static_cast<unsigned char>(filter.back()))) filter.remove_suffix(1);
  if (filter.empty()) return true;
  if (filter == std::to_string(row.type)) return true;
  std::string wanted(filter);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::toupper(c); });
  if (wanted.size() > 2 && wanted.compare(0, 2, "0X") == 0) wanted.erase(0, 2);
  return container::ItemIdHex(row.id).find(wanted) != std::string::npos;
}

}  // namespace omf::app
