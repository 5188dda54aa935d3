#include "container/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "container/journal_pieces.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_system.h"
#include "platform/mapped_file.h"
#include "platform/paths.h"

namespace omf::container {
namespace {

constexpr std::array<unsigned char, 8> kMagic = {'O', 'M', 'F', 'J', 'R', 'N', 'L', '2'};
constexpr std::uint64_t kStateWritten = 0;
constexpr std::uint64_t kStateRollingBack = 1;

constexpr std::uint64_t kPage = kJournalPage;

// The journal is written in steps of this size, on a thread while the
// next is filled, and handed to the disk as it goes (write-behind), so
// that Seal's sync finds little left.
constexpr std::size_t kOutStep = std::size_t{4} << 20;
constexpr std::size_t kOutSteps = 2;
// A journal written over an earlier undo record keeps at most this much of
// it past its own end.
constexpr std::uint64_t kKeepPastEndAtMost = std::uint64_t{1} << 30;
// The old bytes of ranges at least this long are read from the container
// straight into the journal's buffer; shorter ones through its cache.
constexpr std::uint64_t kDirectRange = std::uint64_t{64} << 10;
// Ranges of consecutive blocks are cut at a link once this long, so that
// the old bytes of one are read (on saver_'s thread) while the new bytes of
// the next are summed.
constexpr std::uint64_t kRangeCut = std::uint64_t{4} << 20;
// Ranges handed to saver_ and not yet begun, at most.
constexpr std::size_t kRangesWaiting = 2;
// Bytes checked or written between two looks at the interrupt flag.
constexpr std::size_t kStep = 1 << 20;

const char* const kMoveAway = "move the journal away to keep the file as it is";

// "Cannot open file <container>: an unfinished replay left the journal
// <journal>, which cannot be rolled back: <why>; <what to do>"
Error Unusable(const std::string& container, const std::string& journal, const std::string& why,
               const std::string& advice = kMoveAway) {
  return CannotOpenFile(container, "an unfinished replay left the journal " + journal +
                                       ", which cannot be rolled back: " + why + (advice.empty() ? "" : "; " + advice));
}

std::string At(std::uint64_t pos, std::uint64_t len) {
  return "bytes " + std::to_string(pos) + " to " + std::to_string(pos + len - 1);
}

std::uint64_t HeaderSum(const unsigned char* header) { return Checksum64::Of(header, JournalLayout::kHeaderSumPos); }

// A range of a checked journal: where its old bytes lie in the journal.
struct SavedRange {
  std::uint64_t pos = 0;  // in the container
  std::uint64_t len = 0;
  std::uint64_t old_at = 0;  // in the journal
};

struct CheckedJournal {
  std::array<unsigned char, JournalLayout::kHeaderSize> header{};
  std::uint64_t size = 0;  // of the journal
  std::uint64_t ranges = 0;
  bool rolling_back = false;
  std::vector<bool> holds_old;       // per range: the container holds its old bytes already
  bool writes = false;               // some range does not
  std::vector<SavedRange> to_write;  // those that do not, when asked for
};

// Checks the journal against its own size, its checksums and the
// container, reading each once; raises Unusable for anything that does not
// fit, before anything is written.
CheckedJournal CheckJournal(const FileStream& journal, const FileStream& container, const std::string& container_path,
                            const InterruptFlag* interrupt, bool list_ranges = false) {
  const std::string& path = journal.Path();
  auto refuse = [&](const std::string& why) { return Unusable(container_path, path, why); };
  CheckedJournal j;
  j.size = journal.Size();
  // The header, and the totals against the journal's real size, before
  // any work that a claimed number could make long.
  const std::size_t got = journal.ReadAt(0, j.header.data(), j.header.size());
  if (got < kMagic.size() || std::memcmp(j.header.data(), kMagic.data(), JournalLayout::kMagicStem) != 0) {
    throw refuse("it is not a journal of this program");
  }
  if (j.header[JournalLayout::kMagicStem] != kMagic[JournalLayout::kMagicStem]) {
    throw refuse(std::string("it was written in the layout of another version of this program (") +
                 static_cast<char>(j.header[JournalLayout::kMagicStem]) + " instead of " +
                 static_cast<char>(kMagic[JournalLayout::kMagicStem]) + ")");
  }
  if (got != JournalLayout::kHeaderSize) throw refuse("it ends early");
  if (HeaderSum(j.header.data()) != Get64(j.header.data() + JournalLayout::kHeaderSumPos))
    throw refuse("its header is damaged");
  j.ranges = Get64(j.header.data() + JournalLayout::kRangesPos);
  const std::uint64_t bytes = Get64(j.header.data() + JournalLayout::kBytesPos);
  const std::uint64_t pieces = Get64(j.header.data() + JournalLayout::kPiecesPos);
  // Every range holds one byte and one piece at least; numbers too large
  // for any file cannot be right either.
  constexpr std::uint64_t kMost = std::uint64_t{1} << 56;
  if (j.ranges >= kMost || bytes >= kMost || pieces >= kMost || bytes < j.ranges || pieces < j.ranges) {
    throw refuse("its length does not match its ranges");
  }
  const std::uint64_t claimed = JournalLayout::kHeaderSize + j.ranges * JournalLayout::kRangeHeadSize + bytes +
                                pieces * JournalLayout::kPieceSumsSize;
  if (claimed > j.size) throw refuse("it ends early");
  // Bytes past the ranges are what an earlier record written over left
  // (JournalWriter::Seal): they mean nothing and are not read.
  j.size = claimed;
  const std::uint64_t state = Get64(j.header.data() + JournalLayout::kStatePos);
  if (state != kStateWritten && state != kStateRollingBack) throw refuse("its header is damaged");
  j.rolling_back = state == kStateRollingBack;

  // The container: the journal's own file, as it was.
  const FileIdentity identity = container.Identity();
  if (identity.device != Get64(j.header.data() + JournalLayout::kDevicePos) ||
      identity.inode != Get64(j.header.data() + JournalLayout::kInodePos)) {
    throw refuse("it was written for another file (a file put at this name, or the journal moved here)");
  }
  const std::uint64_t size = container.Size();
  if (size != Get64(j.header.data() + JournalLayout::kSizePos)) {
    throw refuse("the container's size has changed since it was written (" + std::to_string(size) +
                 " bytes instead of " + std::to_string(Get64(j.header.data() + JournalLayout::kSizePos)) + ")");
  }
  if (FirstBlockSum(container, size) != Get64(j.header.data() + JournalLayout::kFirstBlockSumPos)) {
    throw refuse("the container's first block has changed since it was written");
  }
  std::array<unsigned char, 4> word{};
  container.ReadAt(ContainerHeader::kBlockSizePos, word.data(), word.size());
  const std::uint64_t block = DecodeWord(word.data());

  // The ranges: each piece undamaged in the journal, and holding its old or
  // its new bytes in the container (any mix once a rollback has begun).
  MappedFile mapping = MappedFile::Map(container, size);
  std::vector<unsigned char> buf;
  std::vector<std::uint64_t> saved;  // sums of a range's pieces, as saved
  std::vector<std::uint64_t> now;    // as the container holds them
  SavedRangesReader in(journal, JournalLayout::kHeaderSize, j.size);
  j.holds_old.resize(static_cast<std::size_t>(j.ranges));
  std::uint64_t bytes_left = bytes;
  std::uint64_t pieces_left = pieces;
  for (std::uint64_t r = 0; r < j.ranges; ++r) {
    CheckInterrupt(interrupt);
    const std::uint64_t pos = in.Word();
    const std::uint64_t len = in.Word();
    const std::uint64_t old_at = in.Offset();
    if (len == 0 || len > bytes_left) throw refuse("its length does not match its ranges");
    if (pos < block || pos > size || len > size - pos) {
      throw refuse("a range of it (" + At(pos, len) + ") lies outside the container's blocks");
    }
    const std::uint64_t count = PieceCount(pos, len);
    if (count > pieces_left) throw refuse("its length does not match its ranges");
    bytes_left -= len;
    pieces_left -= count;
    saved.clear();
    now.clear();
    PieceSums saved_sums(pos, saved);
    for (std::uint64_t n = len; n > 0;) {
      CheckInterrupt(interrupt);
      const auto piece = in.Next(std::min<std::uint64_t>(n, kStep));
      saved_sums.Add(piece.data(), piece.size());
      n -= piece.size();
    }
    saved_sums.Finish();
    now.reserve(static_cast<std::size_t>(count));
    PieceSums now_sums(pos, now);
    for (std::uint64_t at = pos, n = len; n > 0;) {
      CheckInterrupt(interrupt);
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kStep));
      if (mapping) {
        mapping.ReadThrough(at, k, [&now_sums](const unsigned char* p, std::size_t m) { now_sums.Add(p, m); });
        mapping.ReleaseAfter(k);
      } else {
        if (buf.empty()) buf.resize(kStep);
        if (container.ReadAt(at, buf.data(), k) != k)
          throw StreamReadError(container.Path(), "the container has shrunk");
        now_sums.Add(buf.data(), k);
      }
      at += k;
      n -= k;
    }
    now_sums.Finish();
    bool holds_old = true;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t old_sum = in.Word();
      const std::uint64_t new_sum = in.Word();
      const std::uint64_t first = std::max(pos, (pos / kPage + i) * kPage);
      const std::uint64_t piece_len = std::min(pos + len, (pos / kPage + i + 1) * kPage) - first;
      if (saved[i] != old_sum) throw refuse("its saved " + At(first, piece_len) + " are damaged");
      holds_old = holds_old && now[i] == old_sum;
      if (now[i] != old_sum && now[i] != new_sum && !j.rolling_back) {
        throw refuse("the container's " + At(first, piece_len) +
                     " hold neither the bytes the journal saved nor those the replay was writing");
      }
    }
    j.holds_old[static_cast<std::size_t>(r)] = holds_old;
    j.writes = j.writes || !holds_old;
    if (list_ranges && !holds_old) j.to_write.push_back({pos, len, old_at});
  }
  if (bytes_left != 0 || pieces_left != 0) throw refuse("its length does not match its ranges");
  return j;
}

// Writes the old bytes of every range that does not hold them already.
void WriteOldBytes(const FileStream& journal, const CheckedJournal& j, FileStream& container,
                   const InterruptFlag* interrupt) {
  SavedRangesReader in(journal, JournalLayout::kHeaderSize, j.size);
  for (std::uint64_t r = 0; r < j.ranges; ++r) {
    CheckInterrupt(interrupt);
    std::uint64_t at = in.Word();
    std::uint64_t len = in.Word();
    const std::uint64_t sums = PieceCount(at, len) * JournalLayout::kPieceSumsSize;
    if (j.holds_old[static_cast<std::size_t>(r)]) {
      in.Skip(len + sums);
      continue;
    }
    while (len > 0) {
      CheckInterrupt(interrupt);
      const auto piece = in.Next(std::min<std::uint64_t>(len, kStep));
      container.WriteAt(at, piece.data(), piece.size());
      at += piece.size();
      len -= piece.size();
    }
    in.Skip(sums);
  }
}

// The container as the rollback from a checked journal will leave it: the
// journal's old bytes over each range that does not hold them yet, read
// from the journal as they are asked for.
class PendingRollback final : public ReadPatch {
 public:
  PendingRollback(FileStream journal, std::vector<SavedRange> ranges)
      : journal_(std::move(journal)), ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end(), [](const SavedRange& a, const SavedRange& b) { return a.pos < b.pos; });
    reach_.reserve(ranges_.size());
    std::uint64_t reach = 0;
    for (const SavedRange& r : ranges_) reach_.push_back(reach = std::max(reach, r.pos + r.len));
  }

  void Apply(std::uint64_t pos, unsigned char* buf, std::size_t n) const override {
    if (n == 0) return;
    const std::uint64_t end = pos + n;
    // The ranges that start before `end`, from the last one back while one
    // of them (or one before it) reaches past `pos`. Ranges may overlap
    // (entries that share an item record): each holds the bytes from
    // before the replay, so the order does not matter.
    auto i =
        static_cast<std::size_t>(std::lower_bound(ranges_.begin(), ranges_.end(), end,
                                                  [](const SavedRange& r, std::uint64_t at) { return r.pos < at; }) -
                                 ranges_.begin());
    while (i > 0 && reach_[i - 1] > pos) {
      const SavedRange& r = ranges_[--i];
      const std::uint64_t from = std::max(pos, r.pos);
      const std::uint64_t to = std::min(end, r.pos + r.len);
      if (from >= to) continue;
      const auto len = static_cast<std::size_t>(to - from);
      if (journal_.ReadAt(r.old_at + (from - r.pos), buf + (from - pos), len) != len) {
        throw StreamReadError(journal_.Path(), "the journal has shrunk");
      }
    }
  }

 private:
  FileStream journal_;
  std::vector<SavedRange> ranges_;    // by position
  std::vector<std::uint64_t> reach_;  // the furthest end of ranges_[0..i]
};

// The journal of `container`, opened in `mode`; a journal that cannot be
// opened refuses the container.
FileStream OpenJournal(const FileStream& container, const std::string& journal_path, OpenMode mode) {
  try {
    return FileStream::Open(journal_path, mode);
  } catch (const Error& e) {
    throw Unusable(container.Path(), journal_path, e.what());
  }
}

// The reason of an open's error, without its "Cannot open file <path>: ".
std::string ReasonOf(const Error& e, const std::string& path) {
  const std::string text = e.what();
  const std::string prefix = "Cannot open file " + path + ": ";
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// A container that has a journal but cannot be written: refused, with the
// journal's own fault where it has one.
Error Unwritable(const std::string& path, const std::string& journal, const std::string& reason,
                 const InterruptFlag* interrupt) {
  const EntryKind kind = EntryKindOf(journal);
  if (kind != EntryKind::kRegularFile && kind != EntryKind::kNone) return Unusable(path, journal, kNotRegularFile);
  if (kind == EntryKind::kRegularFile) {
    CheckJournal(FileStream::Open(journal, OpenMode::kReadShared), FileStream::Open(path, OpenMode::kReadShared), path,
                 interrupt);
  }
  return Unusable(path, journal,
                  "the container holds the replay's unfinished writes and cannot be written (" + reason + ")",
                  "it is rolled back once it can be written");
}

}  // namespace

std::string JournalPath(const std::string& container_path) {
  std::string reason;
  const std::string real = RealPath(container_path, reason);
  return CompanionPath(real.empty() ? container_path : real, "-journal");
}

JournalWriter::JournalWriter(ContainerFile& file, const std::string& reuse)
    : file_(file), file_out_(JournalPath(file.Path()), ReplacingFile::Placement::kCreateNew, reuse) {
  // The header, completed by Seal; also written now, so that a journal
  // that cannot be written fails before any work.
  const std::array<unsigned char, JournalLayout::kHeaderSize> blank{};
  file_out_.Stream().WriteAt(0, blank.data(), blank.size());
  steps_ = std::make_unique<StepWriter>(file_out_.Stream(), kOutStep, kOutSteps);
  out_ = steps_->Buffer();
  std::memset(out_.data(), 0, blank.size());  // the first step starts the file
  used_ = blank.size();
  saver_ = std::make_unique<SerialWorker>(kRangesWaiting);
}

void JournalWriter::Save(std::uint64_t pos, std::uint64_t len) {
  if (len == 0) return;
  FlushRange();
  range_pos_ = pos;
  range_len_ = len;
  ReserveNewSums();
}

void JournalWriter::SaveMore(std::uint64_t pos, std::uint64_t len) {
  if (len == 0) return;
  const std::uint64_t end = range_pos_ + range_len_;
  const std::uint64_t b = file_.BlockSize();
  if (range_len_ > 0 && pos == end && range_len_ < kRangeCut) {
    range_len_ += len;
    ReserveNewSums();
    return;
  }
  if (range_len_ > 0 && end % b == 0 && pos == end + BlockLink::kEncodedSize) {
    // The link between the two stays as it is: its bytes are new bytes too.
    std::array<unsigned char, BlockLink::kEncodedSize> link{};
    file_.ReadLink(end).EncodeTo(link.data());
    if (range_len_ >= kRangeCut) {
      FlushRange();
      range_pos_ = end;  // the next range begins with the link
    }
    range_len_ = pos + len - range_pos_;
    ReserveNewSums();
    AddNew(link.data(), link.size());
    return;
  }
  FlushRange();
  range_pos_ = pos;
  range_len_ = len;
  ReserveNewSums();
}

void JournalWriter::ReserveNewSums() {
  // Room for every piece of the range, so that AddNew does not allocate
  // (it may run on mapped bytes); grown by doubling, as ranges grow a block
  // at a time.
  const auto pieces = static_cast<std::size_t>(PieceCount(range_pos_, range_len_));
  if (new_sums_.capacity() < pieces) new_sums_.reserve(std::max(pieces, 2 * new_sums_.capacity()));
}

void JournalWriter::Replacement(const unsigned char* data, std::size_t len) { AddNew(data, len); }

void JournalWriter::AddNew(const unsigned char* data, std::size_t len) {
  while (len > 0) {
    const std::uint64_t at = range_pos_ + new_summed_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len, kPage - at % kPage));
    new_sum_.Update(data, n);
    new_summed_ += n;
    data += n;
    len -= n;
    if ((at + n) % kPage == 0) CloseNewPiece();
  }
}

void JournalWriter::CloseNewPiece() {
  const std::uint64_t end = range_pos_ + new_summed_;
  const std::uint64_t start = std::max(range_pos_, (end - 1) / kPage * kPage);
  new_sum_.Update64(start);
  new_sum_.Update64(end - start);
  new_sums_.push_back(new_sum_.Value());
  new_sum_ = Checksum64();
}

void JournalWriter::FlushRange() {
  if (range_len_ == 0) return;
  if ((range_pos_ + new_summed_) % kPage != 0) CloseNewPiece();
  const std::uint64_t count = PieceCount(range_pos_, range_len_);
  if (new_summed_ != range_len_ || new_sums_.size() != count) {
    throw std::logic_error("a journal range was given other new bytes than it holds");
  }
  if (range_len_ >= kDirectRange) {
    saver_->Post(
        [this, pos = range_pos_, len = range_len_, sums = std::move(new_sums_)] { WriteRange(pos, len, sums); });
  } else {
    saver_->Wait();
    WriteRange(range_pos_, range_len_, new_sums_);
  }
  range_len_ = 0;
  new_sums_.clear();
  new_summed_ = 0;
}

void JournalWriter::WriteRange(std::uint64_t range_pos, std::uint64_t range_len,
                               const std::vector<std::uint64_t>& new_sums) {
  const std::uint64_t count = PieceCount(range_pos, range_len);
  std::array<unsigned char, JournalLayout::kRangeHeadSize> head{};
  Put64(head.data(), range_pos);
  Put64(head.data() + 8, range_len);
  Append(head.data(), head.size());
  std::vector<std::uint64_t> old_sums;
  old_sums.reserve(static_cast<std::size_t>(count));  // PieceSums on mapped bytes must not allocate
  PieceSums old(range_pos, old_sums);
  if (range_len >= kDirectRange) {
    // Straight into the journal's buffer: one copy in, none out. Reads
    // through the stream only, which other threads may use too.
    for (std::uint64_t pos = range_pos, left = range_len; left > 0;) {
      file_.CheckInterrupt();
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, out_.size() - used_));
      if (file_.Stream().ReadAt(pos, out_.data() + used_, n) != n) throw StreamReadError(file_.Path());
      old.Add(out_.data() + used_, n);
      used_ += n;
      if (used_ == out_.size()) WriteOut();
      pos += n;
      left -= n;
    }
  } else {
    for (std::uint64_t pos = range_pos, left = range_len; left > 0;) {
      file_.CheckInterrupt();
      auto piece = file_.View(pos, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      old.Add(piece.data(), piece.size());
      Append(piece.data(), piece.size());
      pos += piece.size();
      left -= piece.size();
    }
  }
  old.Finish();
  for (std::size_t i = 0; i < old_sums.size(); ++i) {
    std::array<unsigned char, JournalLayout::kPieceSumsSize> sums{};
    Put64(sums.data(), old_sums[i]);
    Put64(sums.data() + 8, new_sums[i]);
    Append(sums.data(), sums.size());
  }
  ++ranges_;
  bytes_ += range_len;
  pieces_ += count;
}

void JournalWriter::Append(const unsigned char* data, std::size_t len) {
  while (len > 0) {
    const std::size_t n = std::min(len, out_.size() - used_);
    std::memcpy(out_.data() + used_, data, n);
    used_ += n;
    data += n;
    len -= n;
    if (used_ == out_.size()) WriteOut();
  }
}

void JournalWriter::WriteOut() {
  steps_->Submit(written_, used_);
  written_ += used_;
  used_ = 0;
  out_ = steps_->Buffer();
}

void JournalWriter::Seal() {
  FlushRange();
  saver_->Wait();
  FileStream& container = file_.Stream();
  const FileIdentity identity = container.Identity();
  std::array<unsigned char, JournalLayout::kHeaderSize> head{};
  std::memcpy(head.data(), kMagic.data(), kMagic.size());
  Put64(head.data() + JournalLayout::kDevicePos, identity.device);
  Put64(head.data() + JournalLayout::kInodePos, identity.inode);
  Put64(head.data() + JournalLayout::kSizePos, file_.FileSize());
  Put64(head.data() + JournalLayout::kFirstBlockSumPos, FirstBlockSum(container, file_.FileSize()));
  Put64(head.data() + JournalLayout::kRangesPos, ranges_);
  Put64(head.data() + JournalLayout::kBytesPos, bytes_);
  Put64(head.data() + JournalLayout::kPiecesPos, pieces_);
  Put64(head.data() + JournalLayout::kStatePos, kStateWritten);
  Put64(head.data() + JournalLayout::kHeaderSumPos, HeaderSum(head.data()));
  FileStream& out = file_out_.Stream();
  steps_->Finish();
  const bool starts_file = written_ == 0;  // the buffer still starts the file
  if (starts_file) std::memcpy(out_.data(), head.data(), head.size());
  out.WriteAt(written_, out_.data(), used_);
  written_ += used_;
  used_ = 0;
  if (!starts_file) out.WriteAt(0, head.data(), head.size());
  // A file taken over holds its old bytes past the journal's end. They
  // stay, up to a limit: cutting a long file down frees its blocks, which
  // can cost as much as writing them, and the next replay's journal, which
  // takes this file over once it has become the undo record, may need
  // them again.
  if (file_out_.Reused() && out.Size() > written_ + kKeepPastEndAtMost) out.Truncate(written_);
  // Its pages stay in the system's cache: the next replay's journal, which
  // takes this file over once it has become the undo record, writes over
  // them without the cost of fresh memory.
  out.Sync();
  file_out_.Commit();
}

void RollBackFromJournal(FileStream& container, const std::string& journal_path, const InterruptFlag* interrupt) {
  // Open for writing: the state word records a rollback under way.
  FileStream journal = OpenJournal(container, journal_path, OpenMode::kReadWrite);
  CheckedJournal j = CheckJournal(journal, container, container.Path(), interrupt);
  try {
    if (j.writes) {
      if (!j.rolling_back) {
        // From here the ranges may hold any mix of old and new bytes: a
        // rollback stopped half-way is finished by the next one.
        Put64(j.header.data() + JournalLayout::kStatePos, kStateRollingBack);
        Put64(j.header.data() + JournalLayout::kHeaderSumPos, HeaderSum(j.header.data()));
        journal.WriteAt(0, j.header.data(), j.header.size());
        journal.Sync();
      }
      WriteOldBytes(journal, j, container, interrupt);
      container.Sync();
    }
    journal.Close();
    RemoveJournal(journal_path);
  } catch (const Interrupted&) {
    throw;
  } catch (const Error& e) {
    throw Error("Cannot roll back the unfinished replay of " + container.Path() + " from its journal " + journal_path +
                ": " + e.what() +
                "; the journal is kept, and the rollback is made again when the container is next opened");
  }
}

void ShowRolledBack(FileStream& container, const std::string& journal_path, const InterruptFlag* interrupt) {
  FileStream journal = OpenJournal(container, journal_path, OpenMode::kReadShared);
  CheckedJournal j = CheckJournal(journal, container, container.Path(), interrupt, true);
  // Set also where no range needs its old bytes back (a replay killed
  // before its first write): Patched() then still tells that the journal
  // beside the container is a pending one, which the real run removes
  // before it makes its own.
  container.SetReadPatch(std::make_shared<PendingRollback>(std::move(journal), std::move(j.to_write)));
}

void RemoveJournal(const std::string& journal_path) {
  if (const int fault = InjectedFault(FaultSite::kRemove, journal_path)) {
    throw Error("Cannot remove the journal " + journal_path + ": " + SystemReason(fault));
  }
  if (std::string reason; !RemoveFile(journal_path, &reason)) {
    throw Error("Cannot remove the journal " + journal_path + ": " + reason);
  }
  SyncFolder(FolderPart(journal_path));
}

FileStream OpenRecovered(const std::string& path, OpenMode mode, const ContainerFile::OpenOptions& options) {
  // Each round rolls back one unfinished replay; another could only come
  // from a replay that ran and was killed in between.
  for (int round = 0; round < 3; ++round) {
    FileStream stream;
    try {
      stream = FileStream::Open(path, mode);
    } catch (const Error& e) {
      const std::string reason = ReasonOf(e, path);
      const std::string journal = JournalPath(path);
      if (reason == kInUse || EntryKindOf(journal) == EntryKind::kNone) throw;
      throw Unwritable(path, journal, reason, options.interrupt);
    }
    // Looked for while the file is held: a replay holds it without sharing
    // from before its journal appears until after it is gone.
    const std::string journal = JournalPath(path);
    const EntryKind kind = EntryKindOf(journal);
    if (kind == EntryKind::kNone) return stream;
    if (kind != EntryKind::kRegularFile) throw Unusable(path, journal, kNotRegularFile);
    if (options.write_nothing) {
      ShowRolledBack(stream, journal, options.interrupt);
      if (options.notice) options.notice("An unfinished replay of " + path + " would be rolled back first");
      return stream;
    }
    if (mode != OpenMode::kReadWrite) {
      stream.Close();
      try {
        stream = FileStream::Open(path, OpenMode::kReadWrite);
      } catch (const Error& e) {
        const std::string reason = ReasonOf(e, path);
        if (reason == kInUse) throw;
        throw Unwritable(path, journal, reason, options.interrupt);
      }
      if (!PathExists(journal)) continue;  // it finished meanwhile
    }
    RollBackFromJournal(stream, journal, options.interrupt);
    if (options.notice) options.notice("Rolled back an unfinished replay of " + path);
  }
  throw CannotOpenFile(path, "unfinished replays of it keep appearing");
}

void RecoverContainer(const std::string& path, const std::function<void(const std::string&)>& notice, bool dry_run,
                      const InterruptFlag* interrupt) {
  if (!dry_run) {
    OpenRecovered(path, OpenMode::kReadWrite, {notice, interrupt});
    return;
  }
  if (EntryKindOf(JournalPath(path)) == EntryKind::kNone) return;
  // Held without sharing: a replay still under way in another program
  // holds the container, and this open fails instead of reading its work.
  OpenRecovered(path, OpenMode::kReadOnly, {notice, interrupt, true});
}

}  // namespace omf::container
