/*
 * Turns command-line text into item ids and directory indexes, and finds the scanned entries they
 * name. ParseItemId and ParseDecimal accept digits only and refuse overflow, and NotAnItemId and
 * NotAnIndex give the message shown when they refuse. FirstEntryWithId, EntryAtIndex and
 * EntriesWithIds look the parsed values up in a ContainerScan and throw Error, naming the
 * container, when nothing matches.
 */
#include "cli/item_ids.h"

#include "container/item_id_hex.h"
#include "container/item_road.h"
#include "platform/error.h"

namespace omf::cli {

// Accumulates in 64 bits so a ninth significant digit is caught before truncation: "100000000"
// reaches 0x100000000 and is refused, while "0000001A" gives 0x1A because leading zeros keep the
// value at 0.
std::optional<std::uint32_t> ParseItemId(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string NotAnItemId(std::string_view text) {
  std::string message = "'";
  return message.append(text).append("' is not an item id: hexadecimal digits, as in the item file name 001A.dat");
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit fits only when value <= (UINT64_MAX - digit) / 10, so
    // "18446744073709551615" passes and "18446744073709551616" fails on its last digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string NotAnIndex(std::string_view text) {
  std::string message = "'";
  return message.append(text).append("' is not a directory index: a number from 0, as the index column of omf list");
}

const container::ScannedEntry& FirstEntryWithId(const container::ContainerScan& scan, std::uint32_t item_id,
                                                const std::string& container) {
  for (const auto& e : scan.entries) {
    if (e.entry.item_id == item_id) return e;
  }
  throw Error("No item " + container::ItemIdHex(item_id) + " in " + container);
}

const container::ScannedEntry& EntryAtIndex(const container::ContainerScan& scan, std::uint64_t index,
                                            const std::string& container) {
  if (index >= scan.entries.size()) {
    throw Error("No entry " + std::to_string(index) + " in " + container + ": it has " +
                std::to_string(scan.entries.size()) + " entries");
  }
  return scan.entries[index];
}

std::vector<bool> EntriesWithIds(const container::ContainerScan& scan, const std::set<std::uint32_t>& ids,
                                 const std::string& container) {
  std::vector<bool> selected(scan.entries.size(), false);
  // found holds the requested ids that some entry has; with_data holds those of them with at least
  // one entry whose kind is not kNoData.
  std::set<std::uint32_t> found, with_data;
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const auto& e = scan.entries[i];
    if (ids.count(e.entry.item_id) == 0) continue;
    selected[i] = true;
    found.insert(e.entry.item_id);
    if (e.loc.kind != container::ItemKind::kNoData) with_data.insert(e.entry.item_id);
  }
  std::string missing, empty;
  for (const std::uint32_t id : ids) {
    // An id no entry has goes to missing, and one found but never with data goes to empty; one
    // found with data is skipped by the next line. Since ids is a set, each list comes out
    // ascending and without repeats.
    std::string& list = found.count(id) == 0 ? missing : empty;
    if (found.count(id) != 0 && with_data.count(id) != 0) continue;
    list += (list.empty() ? "" : ", ") + container::ItemIdHex(id);
  }
  // Missing ids are reported first: when both lists have names, only the missing ones reach the
  // message.
  if (!missing.empty()) throw Error("No item " + missing + " in " + container);
  if (!empty.empty()) throw Error("No data in item " + empty + " of " + container + ": its type carries none");
  return selected;
}

std::string HasNoData(const container::ScannedEntry& e, const std::string& container) {
  return container + ": " + container::DescribeEntry(e.index, e.entry) + " has no data (type " +
         std::to_string(e.loc.type) + ")";
}

}  // namespace omf::cli
