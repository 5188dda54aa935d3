#include "container/container_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "container/corrupt.h"
#include "container/journal.h"
#include "platform/error.h"

namespace omf::container {

ContainerFile ContainerFile::Open(const std::string& path, OpenMode mode, const OpenOptions& options) {
  ContainerFile file(OpenRecovered(path, mode, options));
  file.SetInterrupt(options.interrupt);
  return file;
}

ContainerFile ContainerFile::Adopt(FileStream stream) { return ContainerFile(std::move(stream)); }

ContainerFile::ContainerFile(FileStream stream) : stream_(std::move(stream)) {
  file_size_ = stream_.Size();
  if (file_size_ < ContainerHeader::kEncodedSize) {
    Fail("file of " + std::to_string(file_size_) + " bytes is too short for a container header", file_size_);
  }
  std::array<unsigned char, ContainerHeader::kEncodedSize> raw{};
  if (stream_.ReadAt(0, raw.data(), raw.size()) != raw.size()) Fail("short header read", 0);
  header_.DecodeFrom(raw.data());
  const std::uint32_t b = header_.block_size;
  if (b < kMinBlockSize) {
    Fail("BlockSize " + std::to_string(b) + " is below the minimum of " + std::to_string(kMinBlockSize),
         ContainerHeader::kBlockSizePos);
  }
  if (file_size_ < b) {
    Fail("file of " + std::to_string(file_size_) + " bytes is shorter than one block of " + std::to_string(b),
         file_size_);
  }
  block_count_ = (file_size_ + b - 1) / b;
  // Read-only, shared: the file's own pages, so in-place writes through
  // the stream show in it too. None for a stream whose reads are patched
  // (a pending rollback shown): every read then goes through the stream.
  mapping_ = MappedFile::Map(stream_, file_size_);
}

std::uint64_t ContainerFile::Locate(std::uint32_t stored, const std::string& what) const {
  const std::uint64_t b = BlockSize();
  const std::uint64_t pos = std::uint64_t{stored} + b;  // 64-bit: never wraps into block 0
  if (pos >= file_size_) {
    Fail(what + ": stored offset " + std::to_string(stored) + " lies past the end of the file", pos);
  }
  if (pos % b < BlockLink::kEncodedSize) {
    Fail(what + ": stored offset " + std::to_string(stored) + " lies inside a block link", pos);
  }
  return pos;
}

void ContainerFile::CheckFixed(std::uint64_t pos, std::size_t len, const std::string& what) const {
  const std::uint64_t b = BlockSize();
  const std::uint64_t in_block = pos % b;
  if (pos < b || in_block < BlockLink::kEncodedSize) {
    Fail(what + " lies inside a block link", pos);
  }
  if (in_block + len > b) {
    Fail(what + " (" + std::to_string(len) + " bytes) crosses the end of block " + std::to_string(pos / b), pos);
  }
  if (pos + len > file_size_) {
    Fail(what + " (" + std::to_string(len) + " bytes) runs past the end of the file", pos);
  }
}

void ContainerFile::ReadFixed(std::uint64_t pos, unsigned char* out, std::size_t len, const std::string& what) {
  CheckFixed(pos, len, what);
  // Read, not mapped: where nothing else of a record's page is read (a
  // rebuild from item files), a first touch of the mapped page cost more
  // than the read (a rebuild of 7,710 small items took 1.0 s instead of 0.6).
  CopyOut(pos, out, len, kRecordWindowSize);
}

void ContainerFile::CopyOut(std::uint64_t pos, unsigned char* out, std::size_t len, std::size_t window) {
  while (len > 0) {
    auto piece = ViewThrough(pos, len, window);
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    pos += piece.size();
    len -= piece.size();
  }
}

BlockLink ContainerFile::ReadLinkSlow(std::uint64_t block_start) {
  const std::uint64_t b = BlockSize();
  if (block_start < b || block_start % b != 0 || block_start + BlockLink::kEncodedSize > file_size_) {
    Fail("block link outside the chain blocks of the file", block_start);
  }
  BlockLink link;
  const std::uint64_t block = block_start / b;
  if (block - link_first_ < link_count_ || GatherLinks(block_start)) {
    link.DecodeFrom(link_words_.data() + (block - link_first_) * BlockLink::kEncodedSize);
    return link;
  }
  std::array<unsigned char, BlockLink::kEncodedSize> raw{};
  CopyOut(block_start, raw.data(), raw.size(), kWindowSize);  // links come in chains
  link.DecodeFrom(raw.data());
  return link;
}

bool ContainerFile::GatherLinks(std::uint64_t block_start) {
  constexpr std::uint64_t kFirstBatch = 16;
  constexpr std::uint64_t kMaxBatch = 1024;
  const std::uint64_t b = BlockSize();
  const std::uint64_t block = block_start / b;
  // A chain that goes on into the next blocks gets ever larger batches; one
  // that jumps starts again with a small one, so a chain that jumps at
  // every block reads little more than its own links.
  std::uint64_t n =
      block == link_first_ + link_count_ ? std::min(2 * std::max(link_count_, kFirstBatch), kMaxBatch) : kFirstBatch;
  n = std::min(n, (file_size_ - BlockLink::kEncodedSize - block_start) / b + 1);  // whole link words only
  // The last gathering is charged to the links read since: a batch of
  // which a jumping chain reads one link costs that link all of it.
  if (last_gather_nanoseconds_ > 0) link_way_.Took(links_read_ - links_read_at_gather_, last_gather_nanoseconds_);
  // Without a mapping (Windows) the links always come from the windows.
  const CheaperWay::Way way = mapping_ ? link_way_.Next() : CheaperWay::Way::kSecond;
  const auto started = std::chrono::steady_clock::now();
  link_count_ = 0;
  const std::uint64_t got =
      way == CheaperWay::Way::kFirst ? GatherMappedLinks(block_start, n) : GatherReadLinks(block_start, kMaxBatch);
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  last_gather_nanoseconds_ = static_cast<std::uint64_t>(std::max<std::int64_t>(took.count(), 1));
  links_read_at_gather_ = links_read_;
  if (got == 0) return false;
  link_first_ = block;
  link_count_ = got;
  return true;
}

std::uint64_t ContainerFile::GatherMappedLinks(std::uint64_t block_start, std::uint64_t n) {
  link_words_.resize(static_cast<std::size_t>(n) * BlockLink::kEncodedSize);
  try {
    mapping_.ReadScattered(block_start, BlockSize(), BlockLink::kEncodedSize, static_cast<std::size_t>(n),
                           link_words_.data());
  } catch (const Error&) {
    // The file has shrunk under the mapping: the batch may reach past what
    // is left where the link asked for need not. The read of that one link
    // tells.
    return 0;
  }
  return n;
}

std::uint64_t ContainerFile::GatherReadLinks(std::uint64_t block_start, std::uint64_t n) {
  const std::uint64_t b = BlockSize();
  // The window the run's next bytes would fill anyway (ReadLinkSlow);
  // raises "Stream read error" where the file no longer holds the link.
  const auto view = ViewThrough(block_start, kWindowSize, kWindowSize);
  if (view.size() < BlockLink::kEncodedSize) return 0;  // a link word across the window's end
  n = std::min<std::uint64_t>(n, (view.size() - BlockLink::kEncodedSize) / b + 1);
  link_words_.resize(static_cast<std::size_t>(n) * BlockLink::kEncodedSize);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::memcpy(link_words_.data() + i * BlockLink::kEncodedSize, view.data() + i * b, BlockLink::kEncodedSize);
  }
  return n;
}

std::span<const unsigned char> ContainerFile::View(std::uint64_t pos, std::size_t max_len) {
  return ViewThrough(pos, max_len, kWindowSize);
}

std::span<const unsigned char> ContainerFile::ViewThrough(std::uint64_t pos, std::size_t max_len, std::size_t window) {
  ++clock_;
  Window* hit = nullptr;
  for (auto& w : windows_) {
    if (w.len > 0 && pos >= w.start && pos < w.start + w.len) {
      hit = &w;
      break;
    }
  }
  if (hit == nullptr) {
    hit = &*std::min_element(windows_.begin(), windows_.end(),
                             [](const Window& a, const Window& b) { return a.last_use < b.last_use; });
    if (pos >= file_size_) throw StreamReadError(Path());
    hit->start = pos - pos % window;
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(window, file_size_ - hit->start));
    // Every window can take a large read; its memory is left as it comes
    // (filling it first would cost a page fault per 4 KiB before the read).
    if (hit->bytes == nullptr) {
      // 2 MiB, the size of a large page, of which the windows take half.
      if (window_memory_.size() == 0) window_memory_ = LargeBuffer(std::size_t{2} << 20);
      hit->bytes = window_memory_.data() + static_cast<std::size_t>(hit - windows_.data()) * kWindowSize;
    }
    hit->len = 0;
    std::size_t got = stream_.ReadAt(hit->start, hit->bytes, want);
    if (got <= pos - hit->start) throw StreamReadError(Path());
    hit->len = got;
  }
  hit->last_use = clock_;
  const std::size_t off = static_cast<std::size_t>(pos - hit->start);
  return {hit->bytes + off, std::min(max_len, hit->len - off)};
}

void ContainerFile::WriteAt(std::uint64_t pos, const unsigned char* data, std::size_t len) {
  stream_.WriteAt(pos, data, len);
  Refresh(pos, data, len);
}

void ContainerFile::WriteGatherAt(std::uint64_t pos, const FileStream::Piece* pieces, std::size_t count) {
  stream_.WriteGatherAt(pos, pieces, count);
  for (std::size_t i = 0; i < count; ++i) {
    Refresh(pos, static_cast<const unsigned char*>(pieces[i].data), pieces[i].size);
    pos += pieces[i].size;
  }
}

void ContainerFile::Refresh(std::uint64_t pos, const unsigned char* data,
                            std::size_t len) {  // Link words of the batch that the write covers, wholly or in part.
  const std::uint64_t b = BlockSize();
  const std::uint64_t first_word = link_first_ * b;
  const std::uint64_t words_end = (link_first_ + link_count_ - 1) * b + BlockLink::kEncodedSize;
  if (link_count_ > 0 && pos < words_end && pos + len > first_word) {
    for (std::uint64_t k = std::max(link_first_, pos / b); k < link_first_ + link_count_ && k * b < pos + len; ++k) {
      const std::uint64_t lo = std::max(pos, k * b);
      const std::uint64_t hi = std::min(pos + len, k * b + BlockLink::kEncodedSize);
      if (lo < hi) {
        std::memcpy(link_words_.data() + (k - link_first_) * BlockLink::kEncodedSize + (lo - k * b), data + (lo - pos),
                    static_cast<std::size_t>(hi - lo));
      }
    }
  }
  for (auto& w : windows_) {
    const std::uint64_t lo = std::max(pos, w.start);
    const std::uint64_t hi = std::min(pos + len, w.start + w.len);
    if (w.len > 0 && lo < hi) {
      std::memcpy(w.bytes + (lo - w.start), data + (lo - pos), static_cast<std::size_t>(hi - lo));
    }
  }
}

bool ContainerFile::SameBytesAt(std::uint64_t pos, const unsigned char* data, std::size_t len) {
  if (mapping_) return mapping_.SameBytes(pos, data, len);
  while (len > 0) {
    auto piece = View(pos, len);
    if (std::memcmp(piece.data(), data, piece.size()) != 0) return false;
    pos += piece.size();
    data += piece.size();
    len -= piece.size();
  }
  return true;
}

void ContainerFile::Fail(const std::string& what, std::uint64_t offset) const {
  throw CorruptContainer(Path(), what, offset);
}

}  // namespace omf::container
