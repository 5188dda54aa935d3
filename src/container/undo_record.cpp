#include "container/undo_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "container/chain.h"
#include "container/container_file.h"
#include "container/format.h"
#include "container/item_road.h"
#include "container/journal.h"
#include "container/journal_pieces.h"
#include "container/verify.h"
#include "platform/fault_injection.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::container {
namespace {

constexpr std::array<unsigned char, 8> kJournalMagic = {'O', 'M', 'F', 'J', 'R', 'N', 'L', '2'};
constexpr std::array<unsigned char, 8> kMagic = {'O', 'M', 'F', 'U', 'N', 'D', 'O', '1'};

// Bytes checked or written between two looks at the interrupt flag.
constexpr std::size_t kStep = 1 << 20;

std::uint64_t HeaderSum(const unsigned char* header) { return Checksum64::Of(header, UndoLayout::kHeaderSumPos); }

std::string At(std::uint64_t pos, std::uint64_t len) {
  return "bytes " + std::to_string(pos) + " to " + std::to_string(pos + len - 1);
}

// "Cannot undo the last replay of <path>: <why>; nothing was written"
UndoRefused Refused(const std::string& path, const std::string& why) {
  return UndoRefused("Cannot undo the last replay of " + path + ": " + why + "; nothing was written");
}

// The item whose bytes (its size words or its data) include `pos`, as
// "item 001A (entry 3)"; "" where none does or the container cannot be
// read so far.
std::string ItemAt(ContainerFile& file, std::uint64_t pos) {
  try {
    const ContainerScan scan = ScanContainer(file, {.walk_data = false});
    for (const ScannedEntry& e : scan.entries) {
      if (e.loc.kind != ItemKind::kSized) continue;
      const std::string what = DescribeEntry(e.index, e.entry);
      if (pos >= e.loc.data_header_pos && pos < e.loc.data_header_pos + SizedDataHeader::kEncodedSize) return what;
      struct Found {};
      auto cursor = ChainCursor::StartRun(e.loc.run_start, file.BlockSize());
      try {
        WalkChain(file, cursor, e.loc.data_size, what + ": data", [pos](std::uint64_t at, std::size_t len) {
          if (pos >= at && pos < at + len) throw Found{};
        });
      } catch (const Found&) {
        return what;
      }
    }
  } catch (const Error&) {
  }
  return {};
}

struct CheckedRecord {
  std::array<unsigned char, UndoLayout::kHeaderSize> header{};
  std::uint64_t size = 0;  // of the record
  std::uint64_t ranges = 0;
  std::uint64_t bytes = 0;
};

// Checks the record against its own size and checksums, and the container
// against the record, reading each once; raises Refused for anything that
// does not fit.
CheckedRecord CheckRecord(const FileStream& record, ContainerFile& file, const std::string& path,
                          const InterruptFlag* interrupt) {
  const std::string& record_path = record.Path();
  auto damaged = [&](const std::string& why) { return Refused(path, "its undo record " + record_path + " " + why); };
  CheckedRecord r;
  r.size = record.Size();
  const std::size_t got = record.ReadAt(0, r.header.data(), r.header.size());
  // A journal under the record's name is a record that was not marked yet
  // (KeepJournalForUndo): its replay finished before it was renamed.
  const bool unmarked =
      got >= kJournalMagic.size() && std::memcmp(r.header.data(), kJournalMagic.data(), kJournalMagic.size()) == 0;
  if (!unmarked && (got < kMagic.size() || std::memcmp(r.header.data(), kMagic.data(), UndoLayout::kMagicStem) != 0)) {
    throw damaged("is not an undo record of this program");
  }
  if (!unmarked && r.header[UndoLayout::kMagicStem] != kMagic[UndoLayout::kMagicStem]) {
    throw damaged("was written in the layout of another version of this program");
  }
  if (got != UndoLayout::kHeaderSize) throw damaged("ends early");
  if (HeaderSum(r.header.data()) != Get64(r.header.data() + UndoLayout::kHeaderSumPos) ||
      Get64(r.header.data() + UndoLayout::kStatePos) != 0) {
    throw damaged("has a damaged header");
  }
  r.ranges = Get64(r.header.data() + UndoLayout::kRangesPos);
  r.bytes = Get64(r.header.data() + UndoLayout::kBytesPos);
  const std::uint64_t pieces = Get64(r.header.data() + UndoLayout::kPiecesPos);
  constexpr std::uint64_t kMost = std::uint64_t{1} << 56;
  // A record may be longer than its ranges: a journal written over an
  // earlier record keeps that record's length up to a limit
  // (JournalWriter::Seal); the bytes past its ranges mean nothing.
  if (r.ranges >= kMost || r.bytes >= kMost || pieces >= kMost || r.bytes < r.ranges || pieces < r.ranges ||
      UndoLayout::kHeaderSize + r.ranges * UndoLayout::kRangeHeadSize + r.bytes + pieces * UndoLayout::kPieceSumsSize >
          r.size) {
    throw damaged("does not have the length its ranges give");
  }
  r.size =
      UndoLayout::kHeaderSize + r.ranges * UndoLayout::kRangeHeadSize + r.bytes + pieces * UndoLayout::kPieceSumsSize;

  // The container: the record's own file, as the replay left it.
  FileStream& container = file.Stream();
  const FileIdentity identity = container.Identity();
  if (identity.device != Get64(r.header.data() + UndoLayout::kDevicePos) ||
      identity.inode != Get64(r.header.data() + UndoLayout::kInodePos)) {
    throw Refused(path, "its undo record " + record_path +
                            " was written for another file (the container was replaced since, by a rebuild, a "
                            "restored backup or a copy, or the record was moved here)");
  }
  const std::uint64_t size = container.Size();
  const std::uint64_t replay_size = Get64(r.header.data() + UndoLayout::kSizePos);
  if (size != replay_size) {
    throw Refused(path, "it has changed since the replay: it is " + std::to_string(size) + " bytes long, not " +
                            std::to_string(replay_size));
  }
  if (FirstBlockSum(container, size) != Get64(r.header.data() + UndoLayout::kFirstBlockSumPos)) {
    throw Refused(path, "it has changed since the replay: its first block (the header) is not as the replay left it");
  }

  std::vector<unsigned char> buf;
  std::vector<std::uint64_t> saved;  // sums of a range's pieces, as saved
  std::vector<std::uint64_t> now;    // as the container holds them
  SavedRangesReader in(record, UndoLayout::kHeaderSize, r.size);
  std::uint64_t bytes_left = r.bytes;
  std::uint64_t pieces_left = pieces;
  for (std::uint64_t k = 0; k < r.ranges; ++k) {
    CheckInterrupt(interrupt);
    const std::uint64_t pos = in.Word();
    const std::uint64_t len = in.Word();
    if (len == 0 || len > bytes_left) throw damaged("does not have the length its ranges give");
    if (pos < file.BlockSize() || pos > size || len > size - pos) {
      throw damaged("has a range (" + At(pos, len) + ") outside the container's blocks");
    }
    const std::uint64_t count = PieceCount(pos, len);
    if (count > pieces_left) throw damaged("does not have the length its ranges give");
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
    PieceSums now_sums(pos, now);
    if (buf.empty()) buf.resize(kStep);
    for (std::uint64_t at = pos, n = len; n > 0;) {
      CheckInterrupt(interrupt);
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, kStep));
      if (container.ReadAt(at, buf.data(), step) != step) throw StreamReadError(path, "the container has shrunk");
      now_sums.Add(buf.data(), step);
      at += step;
      n -= step;
    }
    now_sums.Finish();
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t old_sum = in.Word();
      const std::uint64_t new_sum = in.Word();
      const std::uint64_t first = std::max(pos, (pos / kJournalPage + i) * kJournalPage);
      const std::uint64_t piece_len = std::min(pos + len, (pos / kJournalPage + i + 1) * kJournalPage) - first;
      if (saved[i] != old_sum) throw damaged("is damaged: its saved " + At(first, piece_len) + " are not as saved");
      if (now[i] != new_sum) {
        const std::string item = ItemAt(file, first);
        throw Refused(path, "it has changed since the replay: its " + At(first, piece_len) +
                                (item.empty() ? "" : " (" + item + ")") + " no longer hold what the replay wrote");
      }
    }
  }
  if (bytes_left != 0 || pieces_left != 0) throw damaged("does not have the length its ranges give");
  return r;
}

// Calls `put` with each range's position and its old bytes, in pieces.
template <typename Put>
void ForEachOldPiece(const FileStream& record, const CheckedRecord& r, const InterruptFlag* interrupt, Put&& put) {
  SavedRangesReader in(record, UndoLayout::kHeaderSize, r.size);
  for (std::uint64_t k = 0; k < r.ranges; ++k) {
    CheckInterrupt(interrupt);
    const std::uint64_t pos = in.Word();
    const std::uint64_t len = in.Word();
    put.Range(pos, len);
    for (std::uint64_t at = pos, n = len; n > 0;) {
      CheckInterrupt(interrupt);
      const auto piece = in.Next(std::min<std::uint64_t>(n, kStep));
      put.Bytes(at, piece.data(), piece.size());
      at += piece.size();
      n -= piece.size();
    }
    in.Skip(PieceCount(pos, len) * UndoLayout::kPieceSumsSize);
  }
}

void RemoveRecord(const std::string& record_path) {
  if (const int fault = InjectedFault(FaultSite::kRemove, record_path)) {
    throw Error("Cannot remove the undo record " + record_path + ": " + SystemReason(fault));
  }
  if (std::string reason; !RemoveFile(record_path, &reason)) {
    throw Error("Cannot remove the undo record " + record_path + ": " + reason);
  }
  SyncFolder(FolderPart(record_path));
}

}  // namespace

std::string UndoRecordPath(const std::string& container_path) {
  std::string reason;
  const std::string real = RealPath(container_path, reason);
  return CompanionPath(real.empty() ? container_path : real, "-undo");
}

bool HasUndoRecord(const std::string& container_path) {
  return EntryKindOf(UndoRecordPath(container_path)) == EntryKind::kRegularFile;
}

void KeepJournalForUndo(const std::string& journal_path, const std::string& record_path) {
  if (const int fault = InjectedFault(FaultSite::kRename, record_path)) {
    throw CannotCreateFile(record_path, SystemReason(fault));
  }
  if (std::string reason; !RenameFile(journal_path, record_path, &reason)) {
    throw CannotCreateFile(record_path, reason);
  }
  // Under its own name it is no journal any more: nothing rolls it back,
  // and undo takes it as a record already (CheckRecord). Marked only now,
  // so that a journal never carries the record's magic.
  FileStream record = FileStream::Open(record_path, OpenMode::kReadWrite);
  std::array<unsigned char, UndoLayout::kHeaderSize> header{};
  if (record.ReadAt(0, header.data(), header.size()) != header.size() ||
      std::memcmp(header.data(), kJournalMagic.data(), kJournalMagic.size()) != 0) {
    throw CannotCreateFile(record_path, "the journal it is made from is not complete");
  }
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  Put64(header.data() + UndoLayout::kStatePos, 0);
  Put64(header.data() + UndoLayout::kHeaderSumPos, HeaderSum(header.data()));
  record.WriteAt(0, header.data(), header.size());
  record.Sync();
}

bool ForgetUndo(const std::string& container_path) {
  const std::string record_path = UndoRecordPath(container_path);
  const EntryKind kind = EntryKindOf(record_path);
  if (kind == EntryKind::kNone) return false;
  if (kind == EntryKind::kFolder || kind == EntryKind::kOther) {
    throw Error("Cannot remove the undo record " + record_path + ": " + kNotRegularFile);
  }
  RemoveRecord(record_path);
  return true;
}

UndoResult UndoLastReplay(const std::string& path, const UndoOptions& options) {
  UndoResult result;
  result.record = UndoRecordPath(path);
  const EntryKind kind = EntryKindOf(result.record);
  if (kind == EntryKind::kNone) {
    throw Refused(path, "it has no undo record (" + result.record +
                            "): no in-place replay of it is kept to take back since its last undo, rebuild or "
                            "omf undo --forget");
  }
  if (kind != EntryKind::kRegularFile)
    throw Refused(path, "its undo record " + result.record + " is not a regular file");

  // Held without sharing from the checks to the end of the writes; opened
  // for writing by a dry run too, which checks what the run checks before
  // its first write (a read-only medium fails both). A dry run reads an
  // unfinished replay's container as its rollback will leave it.
  ContainerFile file =
      ContainerFile::Open(path, OpenMode::kReadWrite, {options.notice, options.interrupt, options.dry_run});
  FileStream record = FileStream::Open(result.record, OpenMode::kReadOnly);
  const CheckedRecord r = CheckRecord(record, file, path, options.interrupt);
  result.ranges = r.ranges;
  result.bytes = r.bytes;
  const std::string journal_path = JournalPath(path);
  if (options.dry_run) {
    // The journal the run makes beside the container, once the pending
    // one (if any) is rolled back.
    if (!file.Stream().Patched()) CheckReplaceable(journal_path, ReplacingFile::Placement::kCreateNew);
    return result;
  }

  if (PathExists(journal_path)) throw CannotCreateFile(journal_path, SystemReason(EEXIST));
  try {
    JournalWriter journal(file);
    struct ToJournal {
      JournalWriter& journal;
      void Range(std::uint64_t pos, std::uint64_t len) { journal.Save(pos, len); }
      void Bytes(std::uint64_t, const unsigned char* data, std::size_t len) { journal.Replacement(data, len); }
    } to_journal{journal};
    ForEachOldPiece(record, r, options.interrupt, to_journal);
    journal.Seal();
  } catch (const Interrupted&) {
    throw;
  } catch (const Error& e) {
    throw Error(std::string(e.what()) + "; " + path + " is unchanged");
  }
  try {
    // Each write ends at a page boundary or at its range's end: a kill
    // between two writes leaves every page of the journal old or new.
    struct ToContainer {
      ContainerFile& file;
      std::uint64_t pos = 0;  // of the first byte held
      std::vector<unsigned char> held;
      void Range(std::uint64_t at, std::uint64_t) {
        Flush();
        pos = at;
      }
      void Bytes(std::uint64_t, const unsigned char* data, std::size_t len) {
        held.insert(held.end(), data, data + len);
        const std::uint64_t end = (pos + held.size()) / kJournalPage * kJournalPage;
        if (end <= pos) return;
        const auto n = static_cast<std::size_t>(end - pos);
        file.WriteAt(pos, held.data(), n);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
        pos = end;
      }
      void Flush() {
        if (!held.empty()) file.WriteAt(pos, held.data(), held.size());
        pos += held.size();
        held.clear();
      }
    } to_container{file};
    ForEachOldPiece(record, r, options.interrupt, to_container);
    to_container.Flush();
    file.Stream().Sync();
  } catch (const std::exception& fault) {
    try {
      RollBackFromJournal(file.Stream(), journal_path);
    } catch (const std::exception& e) {
      throw Error(std::string(fault.what()) + "; " + e.what());
    }
    if (dynamic_cast<const Interrupted*>(&fault) != nullptr || dynamic_cast<const Error*>(&fault) == nullptr) throw;
    throw Error(std::string(fault.what()) + "; rolled back: " + path + " is as it was, and its undo record is kept");
  }
  RemoveJournal(journal_path);
  record.Close();  // Windows removes no file that is open
  try {
    RemoveRecord(result.record);
  } catch (const Error& e) {
    throw Error("The last replay of " + path + " was taken back, but: " + e.what() +
                "; remove it with omf undo --forget");
  }
  return result;
}

}  // namespace omf::container
