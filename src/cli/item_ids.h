// Items as the user names them on the command line: by ItemId in
// hexadecimal, as in item file names (001A.dat), case ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "container/verify.h"

namespace omf::cli {

// The id that `text` spells: one or more hexadecimal digits, leading zeros
// allowed, up to FFFFFFFF; none for anything else.
std::optional<std::uint32_t> ParseItemId(std::string_view text);

// The message for text that is no item id.
std::string NotAnItemId(std::string_view text);

// The number that `text` spells in decimal digits alone (no sign, no
// space), up to 2^64 - 1; none for anything else: "-1" is no index.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

// The message for text that is no directory index.
std::string NotAnIndex(std::string_view text);

// The first entry of `scan` with `item_id`; raises "No item <ID> in
// <container>" when there is none.
const container::ScannedEntry& FirstEntryWithId(const container::ContainerScan& scan, std::uint32_t item_id,
                                                const std::string& container);

// The entry at directory index `index`; raises "No entry <index> in
// <container>: it has <n> entries" when there is none.
const container::ScannedEntry& EntryAtIndex(const container::ContainerScan& scan, std::uint64_t index,
                                            const std::string& container);

// One flag per entry of `scan`: whether its id is one of `ids`. Raises an
// error naming the ids that no entry has ("No item 00FF, 0100 in
// <container>"), or else those whose entries all lack data ("No data in
// item 0002 of <container>: its type carries none").
std::vector<bool> EntriesWithIds(const container::ContainerScan& scan, const std::set<std::uint32_t>& ids,
                                 const std::string& container);

// "<container>: entry 1 (id 0002) has no data (type 19)".
std::string HasNoData(const container::ScannedEntry& entry, const std::string& container);

}  // namespace omf::cli
