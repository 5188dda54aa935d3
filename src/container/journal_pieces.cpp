/*
 * Computes the first-block checksum that binds a journal or undo record to its container, and
 * reads saved ranges front to back through one 1 MiB buffer, which Fill refills only once Next has
 * used it up.
 */
#include "container/journal_pieces.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "container/format.h"
#include "platform/error.h"

namespace omf::container {

std::uint64_t FirstBlockSum(const FileStream& container, std::uint64_t size) {
  constexpr std::uint64_t kFirstBlockSummed = std::uint64_t{64} << 10;
  std::array<unsigned char, 4> word{};
  std::uint64_t block = 0;
  if (size >= ContainerHeader::kEncodedSize &&
      container.ReadAt(ContainerHeader::kBlockSizePos, word.data(), word.size()) == word.size()) {
    block = DecodeWord(word.data());
  }
  // Sums the smallest of BlockSize, the file size and 64 KiB: a BlockSize of 4096 in a 1 MiB file
  // gives 4096 bytes.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min({block, size, kFirstBlockSummed})));
  if (container.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) throw StreamReadError(container.Path());
  return Checksum64::Of(bytes.data(), bytes.size());
}

std::span<const unsigned char> SavedRangesReader::Next(std::uint64_t max) {
  if (at_ == have_) Fill();
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, have_ - at_));
  std::span<const unsigned char> piece(buf_.data() + at_, n);
  at_ += n;
  return piece;
}

std::uint64_t SavedRangesReader::Word() {
  std::array<unsigned char, 8> word{};
  for (std::size_t got = 0; got < word.size();) {
    // A piece never spans a refill, so a word can straddle two fills, and this loop gathers it in
    // as many pieces as it takes.
    const auto piece = Next(word.size() - got);
    std::memcpy(word.data() + got, piece.data(), piece.size());
    got += piece.size();
  }
  return Get64(word.data());
}

void SavedRangesReader::Skip(std::uint64_t n) {
  const std::uint64_t buffered = std::min<std::uint64_t>(n, have_ - at_);
  at_ += static_cast<std::size_t>(buffered);
  n -= buffered;
  // Skipping past the buffer only moves pos_ and empties the buffer; nothing is read until the
  // next Next.
  if (n > 0) {  // past what is buffered: read on from there
    pos_ += n;
    at_ = have_ = 0;
  }
}

void SavedRangesReader::Fill() {
  if (buf_.empty()) buf_.resize(kBufferSize);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), size_ - pos_));
  // Reaching size_, or a short read, means the file ended before the ranges the caller expected to
  // be there.
  if (n == 0 || file_.ReadAt(pos_, buf_.data(), n) != n) throw StreamReadError(file_.Path(), "the file has shrunk");
  pos_ += n;
  have_ = n;
  at_ = 0;
}

}  // namespace omf::container
