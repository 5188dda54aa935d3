// Two containers compared entry by entry.
//
// Entries are matched by their index in the directory and their item id:
// the entry at index i of A and the one at index i of B are the same entry
// when they have the same id. An index that only B has is added, one that
// only A has is removed; an index whose ids differ is a removed entry and
// an added one. A matched entry is identical, of a changed type (the
// item type differs), or of changed data: its sizes differ, or, at equal
// sizes, its bytes, the first difference given by its offset.
//
// Data of equal size is read from both containers at once, each on a
// thread of its own, along its chain in large stretches, and compared
// until the first difference; data of unequal size is not read, but the
// chain of every item is checked to its end, so that a corrupt container
// is found whatever differs. Hashes
// (SHA-256, as `omf list --sha256` gives them) are computed only when
// asked for, and then every item with data is read to its end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/sha256.h"

namespace omf::app {

enum class DiffStatus {
  kIdentical,
  kDataChanged,
  kTypeChanged,
  kAdded,
  kRemoved,
};
inline constexpr int kDiffStatusCount = 5;

// "identical", "data_changed", "type_changed", "added", "removed".
const char* DiffStatusKey(DiffStatus status);
// "identical", "data changed", "type changed", "added", "removed".
const char* DiffStatusWords(DiffStatus status);

// One side of an entry: the item it leads to.
struct DiffSide {
  std::uint32_t type = 0;
  bool has_data = false;
  std::uint64_t size = 0;                // with data
  std::optional<Sha256::Digest> sha256;  // with data, when asked for
};

struct EntryDiff {
  std::uint32_t index = 0;
  std::uint32_t item_id = 0;
  std::optional<DiffSide> a;  // none: not in A (added)
  std::optional<DiffSide> b;  // none: not in B (removed)
  DiffStatus status = DiffStatus::kIdentical;
  // Data of equal size that differs: the offset of its first differing
  // byte.
  std::optional<std::uint64_t> first_difference;
};

struct DiffOptions {
  bool hashes = false;  // SHA-256 of every item with data, on both sides
  // Checked inside the reads of both containers (Interrupted).
  const InterruptFlag* interrupt = nullptr;
  // Told "Rolled back an unfinished replay of <path>" on opening.
  std::function<void(const std::string&)> notice;
};

struct ContainerDiff {
  std::vector<EntryDiff> entries;  // by index; a removed entry before the added one at its index
  // What kept the comparison from its end; empty when it got there. A
  // container that cannot be opened or read, or is corrupt, names itself
  // in its error; both being one file is `error`.
  std::string a_error;
  std::string b_error;
  std::string error;

  bool Failed() const { return !a_error.empty() || !b_error.empty() || !error.empty(); }
  bool Identical() const;
  std::array<std::uint64_t, kDiffStatusCount> Counts() const;
};

// Compares container `a` with container `b`. Raises Interrupted; every
// other failure is in the result (entries up to the failure stay).
ContainerDiff DiffContainers(const std::string& a, const std::string& b, const DiffOptions& options = {});

}  // namespace omf::app
