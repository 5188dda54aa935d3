// The parts that the rollback journal (container/journal.h) and the undo
// record (container/undo_record.h) share: both keep ranges of a container
// with their old bytes and, for each piece of a range that lies in one
// 4 KiB page of the file, checksums of its old and of its new bytes; both
// bind themselves to the container by a checksum of its first block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/checksum.h"
#include "platform/file_stream.h"

namespace omf::container {

// Ranges are summed in pieces that each lie in one page of the file.
inline constexpr std::uint64_t kJournalPage = 4096;

// A little-endian 64-bit word.
inline void Put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline std::uint64_t Get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

// The pieces of [pos, pos + len), len > 0: one per page it touches.
inline std::uint64_t PieceCount(std::uint64_t pos, std::uint64_t len) {
  return (pos + len - 1) / kJournalPage - pos / kJournalPage + 1;
}

// The checksum of the container's first block (its first 64 KiB at most),
// by the BlockSize its header states: the start of block 0, which holds
// the header and which no replay writes.
std::uint64_t FirstBlockSum(const FileStream& container, std::uint64_t size);

// Checksums of consecutive bytes from `pos` on, one per piece: each over
// the piece's bytes, then its position and length.
class PieceSums {
 public:
  PieceSums(std::uint64_t pos, std::vector<std::uint64_t>& out) : start_(pos), pos_(pos), out_(out) {}
  // Appends to `out` without allocating when it has room for the pieces
  // (reserved): usable on mapped bytes (MappedFile::ReadThrough).
  void Add(const unsigned char* data, std::size_t len) {
    while (len > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len, kJournalPage - pos_ % kJournalPage));
      sum_.Update(data, n);
      pos_ += n;
      data += n;
      len -= n;
      if (pos_ % kJournalPage == 0) Close();
    }
  }
  void Finish() {
    if (pos_ != start_) Close();
  }

 private:
  void Close() {
    sum_.Update64(start_);
    sum_.Update64(pos_ - start_);
    out_.push_back(sum_.Value());
    sum_ = Checksum64();
    start_ = pos_;
  }

  std::uint64_t start_;  // of the piece under way
  std::uint64_t pos_;
  Checksum64 sum_;
  std::vector<std::uint64_t>& out_;
};

// Reads a file of saved ranges from front to back in large pieces.
class SavedRangesReader {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;

  // Reads [from, size) of `file`, whose size the caller has checked.
  SavedRangesReader(const FileStream& file, std::uint64_t from, std::uint64_t size)
      : file_(file), pos_(from), size_(size) {}

  // The next bytes, `max` at most (and at least one): valid until the next
  // call. Raises "Stream read error" where the file has shrunk.
  std::span<const unsigned char> Next(std::uint64_t max);
  std::uint64_t Word();
  void Skip(std::uint64_t n);
  // The file position of the next byte.
  std::uint64_t Offset() const { return pos_ - (have_ - at_); }

 private:
  void Fill();

  const FileStream& file_;
  std::uint64_t pos_;  // of the byte after the buffered ones
  std::uint64_t size_;
  std::vector<unsigned char> buf_;
  std::size_t have_ = 0;
  std::size_t at_ = 0;
};

}  // namespace omf::container
