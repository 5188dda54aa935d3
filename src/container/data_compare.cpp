#include "container/data_compare.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/paths.h"

namespace omf::container {

namespace {

// Compares the rest of `run` with the bytes of `source` from `at`, and
// sets `differs` where they differ. Once they do, or `differs` says that
// another piece of the item does, the run is only read on to its end (and
// so checked) where `read_on`, else left there; with `straight_only`,
// left at the first link that does not lead to the next block.
void CompareRest(ItemDataReader& run, const FileStream& source, std::uint64_t at, CompareBuffers& buffers, bool read_on,
                 std::atomic<bool>& differs, bool straight_only = false) {
  while (run.Read(buffers.Run()) > 0) {
    if (straight_only && !run.Straight()) return;
    if (differs.load(std::memory_order_relaxed)) {
      if (!read_on) return;
      continue;
    }
    const auto want = static_cast<std::size_t>(buffers.Run().Bytes());
    if (source.ReadAt(at, buffers.Mine(), want) != want) throw StreamReadError(source.Path());
    at += want;
    const unsigned char* mine = buffers.Mine();
    for (std::span<const unsigned char> piece : buffers.Run().Pieces()) {
      if (std::memcmp(mine, piece.data(), piece.size()) != 0) {
        differs = true;
        break;
      }
      mine += piece.size();
    }
  }
}

}  // namespace

bool SameAsRun(ContainerFile& file, const ScannedEntry& e, FileStream& source, CompareBuffers& buffers,
               bool check_all) {
  ItemDataReader run(file);
  run.Start(e.loc, DescribeEntry(e.index, e.entry) + ": data");
  std::atomic<bool> differs{false};
  CompareRest(run, source, source.Position(), buffers, check_all, differs);
  return !differs;
}

bool SameItemFiles(const std::string& a, const std::string& b) {
  const auto ida = IdentityOf(a);
  if (ida && ida == IdentityOf(b)) return true;  // opened twice, its lock would refuse the second
  FileStream x = FileStream::Open(a, OpenMode::kReadOnly);
  FileStream y = FileStream::Open(b, OpenMode::kReadOnly);
  const std::uint64_t size = x.Size();
  if (y.Size() != size) return false;
  LargeBuffer p(CompareBuffers::kStep);
  LargeBuffer q(CompareBuffers::kStep);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(CompareBuffers::kStep, size - at));
    x.ReadExact(p.data(), n);
    y.ReadExact(q.data(), n);
    if (std::memcmp(p.data(), q.data(), n) != 0) return false;
    at += n;
  }
  return true;
}

namespace {

struct Unit {
  std::size_t wanted = 0;    // index into the wanted items
  std::size_t split = 0;     // pieces: index of their item's SplitItem
  bool piece = false;        // one of several of its item, or the whole item
  std::uint64_t from = 0;    // data offset of the first byte
  std::uint64_t length = 0;  // data bytes
  std::uint64_t pos = 0;     // file position of the first byte
  std::uint64_t next = 0;    // where the next piece starts; 0 for the item's last
};

// What the pieces of one item share.
struct SplitItem {
  std::mutex mutex;
  bool opened = false;
  std::shared_ptr<FileStream> source;  // while pieces remain; null where it could not be opened as planned
  bool usable = false;                 // the item file opened and held DataSize bytes
  std::atomic<std::size_t> pieces_left{0};
  std::atomic<bool> differs{false};
  std::atomic<bool> doubtful{false};
};

// The units of `e`'s compare: its pieces, where its run is long enough
// and would fit in the file through consecutive blocks; else the whole.
void AddUnits(const ContainerFile& file, const ScannedEntry& e, std::size_t wanted, std::size_t split,
              std::uint64_t piece_bytes, std::vector<Unit>& units) {
  const std::uint64_t b = file.BlockSize();
  const std::uint64_t payload = b - BlockLink::kEncodedSize;
  const std::uint64_t size = e.loc.data_size;
  const std::uint64_t start = e.loc.run_start;
  const std::uint64_t first_len = b - start % b;
  bool splits = payload > 0 && size >= 2 * piece_bytes && start % b >= BlockLink::kEncodedSize;
  if (splits) {
    const std::uint64_t blocks = first_len >= size ? 1 : 1 + (size - first_len + payload - 1) / payload;
    splits = start / b + blocks <= file.BlockCount();
  }
  if (!splits) {
    units.push_back({wanted, 0, false, 0, size, start, 0});
    return;
  }
  const std::uint64_t step = std::max<std::uint64_t>(1, piece_bytes / payload);  // blocks per piece
  std::uint64_t from = 0;
  std::uint64_t pos = start;
  for (std::uint64_t j = 1;; ++j) {
    const std::uint64_t next_from = first_len + (j * step - 1) * payload;
    if (next_from >= size) {
      units.push_back({wanted, split, true, from, size - from, pos, 0});
      return;
    }
    const std::uint64_t next_pos = (start / b + j * step) * b + BlockLink::kEncodedSize;
    units.push_back({wanted, split, true, from, next_from - from, pos, next_pos});
    from = next_from;
    pos = next_pos;
  }
}

// The item file of a split item, opened by its first piece to come and
// shared by the others, so that all compare the same file.
std::shared_ptr<FileStream> SharedSource(SplitItem& item, const std::string& path, std::uint64_t size) {
  std::lock_guard<std::mutex> lock(item.mutex);
  if (!item.opened) {
    item.opened = true;
    try {
      auto source = std::make_shared<FileStream>(FileStream::Open(path, OpenMode::kReadOnly));
      if (source->Size() == size) item.source = std::move(source);
    } catch (...) {
      // left to the plan, which says so in its own words
    }
    item.usable = item.source != nullptr;
  }
  return item.source;
}

// Compares one piece with the same bytes of `source`; once the item is
// known to differ, only reads on to check the links. Returns whether the
// piece can vouch for itself: its run went through consecutive blocks and
// goes on where the next piece starts.
bool ComparePiece(ContainerFile& file, const ScannedEntry& e, const Unit& unit, const FileStream& source,
                  CompareBuffers& buffers, std::atomic<bool>& differs) {
  ItemDataReader run(file);
  ItemLocation loc = e.loc;
  loc.run_start = unit.pos;
  loc.data_size = static_cast<std::uint32_t>(unit.length);
  run.Start(loc, DescribeEntry(e.index, e.entry) + ": data");
  CompareRest(run, source, unit.from, buffers, true, differs, true);
  return run.Straight() && (unit.next == 0 || run.NextPosition() == unit.next);
}

}  // namespace

DataCompares::DataCompares(ContainerFile& file, const std::vector<Wanted>& wanted, std::uint64_t piece_bytes)
    : buffers_(1) {
  if (wanted.empty()) return;
  std::uint32_t entries = 0;
  for (const Wanted& w : wanted) entries = std::max(entries, w.entry->index + 1);
  outcomes_.resize(entries);
  for (const Wanted& w : wanted) outcomes_[w.entry->index].path = w.path;
  std::vector<Unit> units;
  units.reserve(wanted.size());
  std::size_t splits = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::size_t before = units.size();
    AddUnits(file, *wanted[i].entry, i, splits, piece_bytes, units);
    if (units.size() - before > 1) ++splits;
  }
  std::vector<SplitItem> split_items(splits);
  for (const Unit& u : units) {
    if (u.piece) ++split_items[u.split].pieces_left;
  }
  // The whole compare of an item: whether the file holds the run, the
  // whole run read and so checked.
  const auto compare_whole = [&](const Wanted& w, CompareBuffers& buffers) noexcept {
    const ScannedEntry& e = *w.entry;
    Outcome& out = outcomes_[e.index];
    std::optional<FileStream> source;
    try {
      source.emplace(FileStream::Open(out.path, OpenMode::kReadOnly));
      if (source->Size() != e.loc.data_size) return;  // the plan finds that out itself
    } catch (...) {
      return;  // left to the plan, which says so in its own words
    }
    try {
      out.same = SameAsRun(file, e, *source, buffers, true);
    } catch (...) {
      out.failure = std::current_exception();  // raised where the plan comes to the entry
    }
    out.compared = true;
  };
  std::atomic<std::size_t> next{0};
  // Raises nothing: what a compare raises is kept for its entry.
  const auto work = [&](CompareBuffers& buffers) noexcept {
    for (std::size_t u = next++; u < units.size(); u = next++) {
      const Unit& unit = units[u];
      const Wanted& w = wanted[unit.wanted];
      if (!unit.piece) {
        compare_whole(w, buffers);
        continue;
      }
      SplitItem& item = split_items[unit.split];
      if (std::shared_ptr<FileStream> source = SharedSource(item, w.path, w.entry->loc.data_size);
          source && !item.doubtful) {
        try {
          if (!ComparePiece(file, *w.entry, unit, *source, buffers, item.differs)) item.doubtful = true;
        } catch (...) {
          item.doubtful = true;
        }
      }
      if (--item.pieces_left != 0) continue;
      // The item's last piece is done: its result.
      bool usable = false;
      {
        std::lock_guard<std::mutex> lock(item.mutex);
        item.source.reset();
        usable = item.usable;
      }
      if (!usable) continue;
      if (item.doubtful) {
        compare_whole(w, buffers);
      } else {
        Outcome& out = outcomes_[w.entry->index];
        out.same = !item.differs;
        out.compared = true;
      }
    }
  };
  if (units.size() > 1) {
    buffers_.reserve(2);
    buffers_.emplace_back();
    std::thread helper;
    try {
      helper = std::thread(work, std::ref(buffers_[1]));
    } catch (const std::system_error&) {
      // No thread to be had: this one compares them all.
    }
    work(buffers_[0]);
    if (helper.joinable()) helper.join();
  } else {
    work(buffers_[0]);
  }
}

bool DataCompares::RunChecked(const ScannedEntry& e) const {
  return e.index < outcomes_.size() && outcomes_[e.index].compared && !outcomes_[e.index].failure;
}

std::optional<bool> DataCompares::Result(const ScannedEntry& e, const std::string& path) const {
  if (e.index >= outcomes_.size()) return std::nullopt;
  const Outcome& out = outcomes_[e.index];
  if (!out.compared || out.path != path) return std::nullopt;
  if (out.failure) std::rethrow_exception(out.failure);
  return out.same;
}

}  // namespace omf::container
