#include "app/container_diff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "app/item_hashes.h"
#include "container/chain.h"
#include "container/container_file.h"
#include "container/item_data_reader.h"
#include "container/read_ahead.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace omf::app {
namespace {

using container::ContainerFile;
using container::ContainerScan;
using container::ItemKind;
using container::ScannedEntry;

enum Side { kSideA = 0, kSideB = 1 };

// A failure while reading one of the containers, so that the result can
// say which one it was.
class SideError : public Error {
 public:
  SideError(Side side, const std::string& text) : Error(text), side(side) {}
  Side side;
};

// Runs `work`, turning a failure other than an interruption into a
// SideError of `side`.
template <typename Work>
auto OnSide(Side side, Work&& work) {
  try {
    return work();
  } catch (const Interrupted&) {
    throw;
  } catch (const SideError&) {
    throw;
  } catch (const Error& e) {
    throw SideError(side, e.what());
  }
}

// One opened container and what the comparison learns of its items. Not
// moved once opened: its readers hold on to its file.
struct Opened {
  std::optional<ContainerFile> file;
  ContainerScan scan;
  // Digests of items read to their end, by the scan index of the entry
  // that owns the item record (the first one that names it).
  std::vector<std::optional<Sha256::Digest>> digests;
  // Items whose whole chain has been read or checked, by owner as above.
  std::vector<bool> walked;
  std::optional<container::ItemDataReader> reader;  // for comparisons
  std::optional<container::ChunkSet> chunks;        // made for the first comparison
  std::optional<ItemHasher> hasher;                 // for items hashed alone

  void Open(Side side, const std::string& path, const DiffOptions& options) {
    OnSide(side, [&] {
      file.emplace(ContainerFile::Open(path, OpenMode::kReadShared, {options.notice, options.interrupt}));
      // The records only: each data chain is checked as it is read.
      scan = container::ScanContainer(*file, {.walk_data = false});
      return 0;
    });
    digests.resize(scan.entries.size());
    walked.resize(scan.entries.size());
    reader.emplace(*file);
    hasher.emplace(*file);
  }
  std::size_t Owner(std::size_t i) const { return scan.entries[i].Record(); }
  const Sha256::Digest& Digest(Side side, std::size_t i) {
    auto& d = digests[Owner(i)];
    if (!d) {
      const ScannedEntry& e = scan.entries[i];
      d = OnSide(side, [&] { return hasher->Hash(e.loc, container::DescribeEntry(e.index, e.entry)); });
      walked[Owner(i)] = true;
    }
    return *d;
  }
  // Checks the whole data chain of entry i unless it has been read to its
  // end: a corrupt container is trouble even where its data is not read.
  void CheckChain(Side side, std::size_t i) {
    const ScannedEntry& e = scan.entries[i];
    if (e.loc.kind == ItemKind::kNoData || walked[Owner(i)]) return;
    OnSide(side, [&] {
      auto cursor = container::ChainCursor::StartRun(e.loc.run_start, file->BlockSize());
      container::SkipChained(*file, cursor, e.loc.data_size, container::DescribeEntry(e.index, e.entry) + ": data");
      return 0;
    });
    walked[Owner(i)] = true;
  }
  container::ChunkSet& Chunks() {
    if (!chunks) chunks.emplace();
    return *chunks;
  }
};

// One item's data run as a source of chunks, hashed as it is read when
// `hash` is given.
class RunSource {
 public:
  RunSource(Side side, Opened& opened, std::size_t i, Sha256* hash)
      : side_(side), reader_(*opened.reader), hash_(hash) {
    const ScannedEntry& e = opened.scan.entries[i];
    reader_.Start(e.loc, container::DescribeEntry(e.index, e.entry) + ": data");
  }
  std::uint64_t Length() const { return reader_.Length(); }
  // Fills `chunk`; false at the end.
  bool Fill(container::RunChunk& chunk) {
    return OnSide(side_, [&] {
      if (reader_.Read(chunk) == 0) return false;
      if (hash_) {
        for (const auto& piece : chunk.Pieces()) hash_->Update(piece.data(), piece.size());
      }
      return true;
    });
  }

 private:
  Side side_;
  container::ItemDataReader& reader_;
  Sha256* hash_;
};

// The bytes of a run, piece by piece, from the chunks that `next` gives
// (null at the end); each chunk is done with before the next is asked for.
class PieceStream {
 public:
  explicit PieceStream(std::function<const container::RunChunk*()> next) : next_(std::move(next)) {}
  // The rest of the current piece; empty at the end.
  std::span<const unsigned char> Current() {
    while (!ended_ && (chunk_ == nullptr || piece_ == chunk_->Pieces().size())) {
      chunk_ = next_();
      piece_ = 0;
      offset_ = 0;
      ended_ = chunk_ == nullptr;
    }
    if (ended_) return {};
    return chunk_->Pieces()[piece_].subspan(offset_);
  }
  void Advance(std::size_t n) {
    offset_ += n;
    if (offset_ == chunk_->Pieces()[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
  }

 private:
  std::function<const container::RunChunk*()> next_;
  const container::RunChunk* chunk_ = nullptr;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
  bool ended_ = false;
};

// The offset of the first byte that differs between `a` and `b` (of `n`
// bytes each), if one does.
std::optional<std::uint64_t> FirstDifference(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if (std::memcmp(a, b, n) == 0) return std::nullopt;
  std::size_t at = 0;
  while (a[at] == b[at]) ++at;
  return at;
}

// Goes through both streams (of equal length) together until their first
// difference, or to their ends when `to_end`. Returns the first
// difference.
std::optional<std::uint64_t> ComparePieces(PieceStream& a, PieceStream& b, bool to_end) {
  std::optional<std::uint64_t> first;
  std::uint64_t done = 0;
  for (;;) {
    const auto pa = a.Current();
    const auto pb = b.Current();
    const std::size_t n = std::min(pa.size(), pb.size());
    if (n == 0) break;
    if (!first) {
      if (auto at = FirstDifference(pa.data(), pb.data(), n)) {
        first = done + *at;
        if (!to_end) break;
      }
    }
    a.Advance(n);
    b.Advance(n);
    done += n;
  }
  return first;
}

// Reads the data runs of entry `i` of both sides (of equal length) in
// step, each on a thread of its own ahead of the comparison, until the
// first difference, or to their ends when they are hashed. Returns the
// first difference.
std::optional<std::uint64_t> CompareRuns(Opened& a, Opened& b, std::size_t i, bool hashes) {
  Sha256 hash_a;
  Sha256 hash_b;
  RunSource source_a(kSideA, a, i, hashes ? &hash_a : nullptr);
  RunSource source_b(kSideB, b, i, hashes ? &hash_b : nullptr);
  container::ChunkSet& chunks_a = a.Chunks();
  container::ChunkSet& chunks_b = b.Chunks();
  std::optional<std::uint64_t> first;
  if (source_a.Length() <= chunks_a[0].DataBytes()) {
    // A chunk or so: threads would only add their start-up.
    container::RunChunk& ca = chunks_a[0];
    container::RunChunk& cb = chunks_b[0];
    PieceStream sa([&]() { return source_a.Fill(ca) ? &ca : nullptr; });
    PieceStream sb([&]() { return source_b.Fill(cb) ? &cb : nullptr; });
    first = ComparePieces(sa, sb, hashes);
  } else {
    container::ReadAhead ahead_a([&](container::RunChunk& chunk) { return source_a.Fill(chunk); }, chunks_a);
    container::ReadAhead ahead_b([&](container::RunChunk& chunk) { return source_b.Fill(chunk); }, chunks_b);
    PieceStream sa([&] { return ahead_a.Next(); });
    PieceStream sb([&] { return ahead_b.Next(); });
    first = ComparePieces(sa, sb, hashes);
    // Leaving stops the read-ahead threads with the chunk in hand.
  }
  if (hashes) {
    a.digests[a.Owner(i)] = hash_a.Final();
    b.digests[b.Owner(i)] = hash_b.Final();
  }
  if (hashes || !first) {
    a.walked[a.Owner(i)] = true;
    b.walked[b.Owner(i)] = true;
  }
  return first;
}

DiffSide SideOf(const ScannedEntry& e) {
  DiffSide side;
  side.type = e.loc.type;
  side.has_data = e.loc.kind != ItemKind::kNoData;
  side.size = side.has_data ? e.loc.data_size : 0;
  return side;
}

class Differ {
 public:
  Differ(Opened& a, Opened& b, const DiffOptions& options) : a_(a), b_(b), options_(options) {}

  void Run(std::vector<EntryDiff>& out) {
    const std::size_t na = a_.scan.entries.size();
    const std::size_t nb = b_.scan.entries.size();
    for (std::size_t i = 0; i < std::max(na, nb); ++i) {
      omf::CheckInterrupt(options_.interrupt);
      const ScannedEntry* ea = i < na ? &a_.scan.entries[i] : nullptr;
      const ScannedEntry* eb = i < nb ? &b_.scan.entries[i] : nullptr;
      if (ea && eb && ea->entry.item_id == eb->entry.item_id) {
        out.push_back(Matched(i));
        continue;
      }
      if (ea) out.push_back(OneSided(kSideA, i));
      if (eb) out.push_back(OneSided(kSideB, i));
    }
  }

 private:
  void AddDigest(Side side, std::size_t i, DiffSide& s) {
    if (options_.hashes && s.has_data) s.sha256 = Opened_(side).Digest(side, i);
  }
  Opened& Opened_(Side side) { return side == kSideA ? a_ : b_; }

  EntryDiff OneSided(Side side, std::size_t i) {
    const ScannedEntry& e = Opened_(side).scan.entries[i];
    EntryDiff d;
    d.index = e.index;
    d.item_id = e.entry.item_id;
    DiffSide s = SideOf(e);
    AddDigest(side, i, s);
    Opened_(side).CheckChain(side, i);
    (side == kSideA ? d.a : d.b) = s;
    d.status = side == kSideA ? DiffStatus::kRemoved : DiffStatus::kAdded;
    return d;
  }

  EntryDiff Matched(std::size_t i) {
    const ScannedEntry& ea = a_.scan.entries[i];
    const ScannedEntry& eb = b_.scan.entries[i];
    EntryDiff d;
    d.index = ea.index;
    d.item_id = ea.entry.item_id;
    DiffSide sa = SideOf(ea);
    DiffSide sb = SideOf(eb);
    if (sa.type != sb.type) {
      d.status = DiffStatus::kTypeChanged;
    } else if (!sa.has_data || sa.size != sb.size) {
      d.status = sa.has_data ? DiffStatus::kDataChanged : DiffStatus::kIdentical;
    } else {
      const Comparison c = Compare(i);
      d.first_difference = c.first;
      d.status = c.equal ? DiffStatus::kIdentical : DiffStatus::kDataChanged;
    }
    AddDigest(kSideA, i, sa);
    AddDigest(kSideB, i, sb);
    a_.CheckChain(kSideA, i);
    b_.CheckChain(kSideB, i);
    d.a = sa;
    d.b = sb;
    return d;
  }

  struct Comparison {
    bool equal = true;
    std::optional<std::uint64_t> first;  // where they differ, when known
  };

  // The data of entry i on both sides, of equal sizes.
  Comparison Compare(std::size_t i) {
    const auto pair = std::make_pair(a_.Owner(i), b_.Owner(i));
    if (auto known = compared_.find(pair); known != compared_.end()) return known->second;
    Comparison c;
    if (pair.first != i || pair.second != i) {
      // An item that an earlier entry names as well, paired with another
      // item than there: compared by digest, so that each item is read at
      // most once more however the entries pair them. Where they differ
      // is then not known.
      c.equal = a_.Digest(kSideA, i) == b_.Digest(kSideB, i);
    } else {
      c.first = CompareRuns(a_, b_, i, options_.hashes);
      c.equal = !c.first;
    }
    compared_[pair] = c;
    return c;
  }

 private:
  Opened& a_;
  Opened& b_;
  const DiffOptions& options_;
  std::map<std::pair<std::size_t, std::size_t>, Comparison> compared_;
};

}  // namespace

const char* DiffStatusKey(DiffStatus status) {
  switch (status) {
    case DiffStatus::kIdentical:
      return "identical";
    case DiffStatus::kDataChanged:
      return "data_changed";
    case DiffStatus::kTypeChanged:
      return "type_changed";
    case DiffStatus::kAdded:
      return "added";
    case DiffStatus::kRemoved:
      return "removed";
  }
  return "identical";
}

const char* DiffStatusWords(DiffStatus status) {
  switch (status) {
    case DiffStatus::kIdentical:
      return "identical";
    case DiffStatus::kDataChanged:
      return "data changed";
    case DiffStatus::kTypeChanged:
      return "type changed";
    case DiffStatus::kAdded:
      return "added";
    case DiffStatus::kRemoved:
      return "removed";
  }
  return "identical";
}

bool ContainerDiff::Identical() const {
  return !Failed() && std::all_of(entries.begin(), entries.end(),
                                  [](const EntryDiff& e) { return e.status == DiffStatus::kIdentical; });
}

std::array<std::uint64_t, kDiffStatusCount> ContainerDiff::Counts() const {
  std::array<std::uint64_t, kDiffStatusCount> counts{};
  for (const EntryDiff& e : entries) ++counts[static_cast<int>(e.status)];
  return counts;
}

ContainerDiff DiffContainers(const std::string& a, const std::string& b, const DiffOptions& options) {
  ContainerDiff result;
  try {
    Opened opened_a;
    Opened opened_b;
    opened_a.Open(kSideA, a, options);
    opened_b.Open(kSideB, b, options);
    if (opened_a.file->Stream().Identity() == opened_b.file->Stream().Identity()) {
      result.error = a + " and " + b + " are the same file";
      return result;
    }
    Differ(opened_a, opened_b, options).Run(result.entries);
  } catch (const SideError& e) {
    (e.side == kSideA ? result.a_error : result.b_error) = e.what();
  }
  return result;
}

}  // namespace omf::app
