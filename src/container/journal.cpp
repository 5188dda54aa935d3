#include "container/journal.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::container {
namespace {

constexpr std::array<unsigned char, 8> kMagic = {'O', 'M', 'F', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRangeHeadSize = 16;
// Ranges of at least this many bytes go to the journal in a write of their
// own, straight from the container's mapping; shorter ones are buffered.
constexpr std::uint64_t kDirectRange = 64 * 1024;

void Put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t Get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

Error Unusable(const std::string& container, const std::string& journal, const std::string& why) {
  return CannotOpenFile(container,
                        "an unfinished replay left the journal " + journal + ", which cannot be rolled back: " + why);
}

// Checks the journal's structure against the container; returns the
// number of ranges.
std::uint64_t CheckJournal(FileStream& journal, std::uint64_t container_size, const std::string& container_path) {
  const std::string& path = journal.Path();
  std::array<unsigned char, kHeaderSize> head{};
  if (journal.ReadAt(0, head.data(), head.size()) != head.size() ||
      std::memcmp(head.data(), kMagic.data(), kMagic.size()) != 0) {
    throw Unusable(container_path, path, "it is not a journal of this program");
  }
  if (Get64(head.data() + 8) != container_size) {
    throw Unusable(container_path, path, "the container's size has changed since it was written");
  }
  const std::uint64_t ranges = Get64(head.data() + 16);
  const std::uint64_t bytes = Get64(head.data() + 24);
  const std::uint64_t size = journal.Size();
  std::uint64_t pos = kHeaderSize;
  std::uint64_t seen = 0;
  for (std::uint64_t r = 0; r < ranges; ++r) {
    std::array<unsigned char, kRangeHeadSize> range{};
    if (pos + kRangeHeadSize > size || journal.ReadAt(pos, range.data(), range.size()) != range.size()) {
      throw Unusable(container_path, path, "it ends early");
    }
    const std::uint64_t at = Get64(range.data());
    const std::uint64_t len = Get64(range.data() + 8);
    if (len > size - pos - kRangeHeadSize) throw Unusable(container_path, path, "it ends early");
    if (at > container_size || len > container_size - at) {
      throw Unusable(container_path, path, "a range lies outside the container");
    }
    pos += kRangeHeadSize + len;
    seen += len;
  }
  if (pos != size || seen != bytes) throw Unusable(container_path, path, "its length does not match its ranges");
  return ranges;
}

}  // namespace

std::string JournalPath(const std::string& container_path) { return container_path + "-journal"; }

JournalWriter::JournalWriter(ContainerFile& file)
    : file_(file), out_(JournalPath(file.Path()), ReplacingFile::Placement::kCreateNew) {
  std::array<unsigned char, kHeaderSize> zeros{};
  out_.Stream().Write(zeros.data(), zeros.size());  // the header, completed by Seal
  writer_.emplace(out_.Stream());
}

void JournalWriter::Save(std::uint64_t pos, std::uint64_t len) {
  if (len == 0) return;
  const std::uint64_t end = range_pos_ + range_len_;
  const std::uint64_t b = file_.BlockSize();
  if (range_len_ > 0 && (pos == end || (end % b == 0 && pos == end + BlockLink::kEncodedSize))) {
    range_len_ = pos + len - range_pos_;
    return;
  }
  FlushRange();
  range_pos_ = pos;
  range_len_ = len;
}

void JournalWriter::FlushRange() {
  if (range_len_ == 0) return;
  std::array<unsigned char, kRangeHeadSize> head{};
  Put64(head.data(), range_pos_);
  Put64(head.data() + 8, range_len_);
  writer_->Append(head.data(), head.size());
  MappedFile& mapping = file_.Mapping();
  if (mapping && range_len_ >= kDirectRange) {
    // Straight from the container's pages to the journal's: the system
    // copies, in steps that keep the mapped pages few.
    writer_->Flush();
    FileStream& out = out_.Stream();
    for (std::uint64_t pos = range_pos_, left = range_len_; left > 0;) {
      file_.CheckInterrupt();
      const FileStream::Piece piece{mapping.At(pos),
                                    static_cast<std::size_t>(std::min(left, MappedFile::kReleaseStep))};
      out.WriteGatherAt(out.Position(), &piece, 1, file_.Path());
      out.Seek(out.Position() + piece.size);
      mapping.ReleaseAfter(piece.size);
      pos += piece.size;
      left -= piece.size;
    }
  } else {
    for (std::uint64_t pos = range_pos_, left = range_len_; left > 0;) {
      file_.CheckInterrupt();
      auto piece = file_.View(pos, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      writer_->Append(piece.data(), piece.size());
      pos += piece.size();
      left -= piece.size();
    }
  }
  ++ranges_;
  bytes_ += range_len_;
  range_len_ = 0;
}

void JournalWriter::Seal() {
  FlushRange();
  writer_->Flush();
  std::array<unsigned char, kHeaderSize> head{};
  std::memcpy(head.data(), kMagic.data(), kMagic.size());
  Put64(head.data() + 8, file_.FileSize());
  Put64(head.data() + 16, ranges_);
  Put64(head.data() + 24, bytes_);
  out_.Stream().WriteAt(0, head.data(), head.size());
  // A journal is read back only after a fault. Its pages leave the cache
  // now, once they are on the disk, rather than when it is removed, which
  // then costs less (1 GiB: 0.16-0.30 s before, 0.05 s here and 0.11 s
  // for the removal).
  out_.Stream().Sync();
  out_.Stream().DropCachedPages();
  out_.Commit();
}

void RollBackFromJournal(FileStream& container, const std::string& journal_path) {
  FileStream journal = [&] {
    try {
      return FileStream::Open(journal_path, OpenMode::kReadOnly);
    } catch (const Error& e) {
      throw Unusable(container.Path(), journal_path, e.what());
    }
  }();
  const std::uint64_t ranges = CheckJournal(journal, container.Size(), container.Path());
  std::vector<unsigned char> buf(1 << 20);
  std::uint64_t pos = kHeaderSize;
  for (std::uint64_t r = 0; r < ranges; ++r) {
    std::array<unsigned char, kRangeHeadSize> range{};
    journal.ReadAt(pos, range.data(), range.size());
    std::uint64_t at = Get64(range.data());
    std::uint64_t left = Get64(range.data() + 8);
    pos += kRangeHeadSize;
    while (left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      if (journal.ReadAt(pos, buf.data(), n) != n) throw Unusable(container.Path(), journal_path, "it ends early");
      container.WriteAt(at, buf.data(), n);
      at += n;
      pos += n;
      left -= n;
    }
  }
  container.Sync();
  journal.Close();
  RemoveJournal(journal_path);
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

void RecoverContainer(const std::string& path, const std::function<void(const std::string&)>& notice, bool dry_run) {
  const std::string journal = JournalPath(path);
  const EntryKind kind = EntryKindOf(journal);
  if (kind == EntryKind::kNone) return;
  if (kind != EntryKind::kRegularFile) throw Unusable(path, journal, kNotRegularFile);
  // Held without sharing: a replay still under way in another program
  // holds the container, and this open fails instead of undoing its work.
  FileStream container = FileStream::Open(path, dry_run ? OpenMode::kReadOnly : OpenMode::kReadWrite);
  if (!PathExists(journal)) return;  // it finished meanwhile
  if (dry_run) {
    FileStream j = FileStream::Open(journal, OpenMode::kReadOnly);
    CheckJournal(j, container.Size(), path);
    if (notice) notice("An unfinished replay of " + path + " would be rolled back first");
    return;
  }
  RollBackFromJournal(container, journal);
  if (notice) notice("Rolled back an unfinished replay of " + path);
}

}  // namespace omf::container
