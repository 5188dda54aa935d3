// An opened OMF container: its header, its geometry and checked access to
// its bytes.
//
// Every position the engine reaches from a stored value is checked here
// before it is used: stored offsets must land inside a payload of the file,
// fixed records must lie whole in one payload. A breach raises
// CorruptContainer naming the container, the fault and the file offset.
//
// Reads go through a small cache of aligned windows, so walking a chain of
// consecutive blocks costs one system call per window rather than one per
// block, and the directory and the item being copied do not evict each
// other. Runs (chains, item data) fill large windows on a miss; a fixed
// record read alone fills a small one, so reading only the records of a
// container's items (a rebuild from item files, a listing) does not read
// all of it.
//
// Where the system can map the file (platform/mapped_file.h), the container
// is also mapped (read-only; its writes go through the stream, and the
// mapping shows them): block links can then be read a batch at a time, a
// link word from each of the blocks that follow, without reading the
// payloads between them, and item data is copied from the mapping by the
// system (CopyChained). Whether a batch of links comes through the mapping
// or from a read window is decided by what each way has cost lately
// (container/cheaper_way.h): the pages of a mapping can cost more to touch
// than to read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "container/cheaper_way.h"
#include "container/format.h"
#include "platform/file_stream.h"
#include "platform/interrupt.h"
#include "platform/large_buffer.h"
#include "platform/mapped_file.h"

namespace omf::container {

// What opening a container (ContainerFile::Open) tells and heeds.
struct ContainerOpenOptions {
  // Told "Rolled back an unfinished replay of <path>"; null: not told.
  std::function<void(const std::string&)> notice;
  // Checked while a journal is checked and rolled back, and set on the
  // opened file (ContainerFile::SetInterrupt).
  const InterruptFlag* interrupt = nullptr;
  // For runs that write nothing (dry runs, status): an unfinished replay
  // is not rolled back but checked as its rollback would be, and the file
  // is read as the rollback will leave it; told "An unfinished replay of
  // <path> would be rolled back first".
  bool write_nothing = false;
};

class ContainerFile {
 public:
  static constexpr std::size_t kWindowSize = std::size_t{256} * 1024;
  static constexpr std::size_t kRecordWindowSize = 4096;  // for ReadFixed
  static constexpr std::size_t kWindowCount = 4;

  using OpenOptions = ContainerOpenOptions;

  // Opens in `mode` (kReadShared: other readers too) and checks the header: the file must hold the header
  // words and one whole block of at least kMinBlockSize bytes. An
  // unfinished replay of the file is rolled back first (container/
  // journal.h: OpenRecovered), whatever path reaches the file, or with
  // options.write_nothing shown rolled back. Raises
  // "Cannot open file %s" (also for a journal that cannot be rolled back)
  // or CorruptContainer.
  static ContainerFile Open(const std::string& path, OpenMode mode, const OpenOptions& options = {});
  // Adopts an already opened stream (the interpreter's source container).
  static ContainerFile Adopt(FileStream stream);

  ContainerFile(ContainerFile&&) = default;
  ContainerFile& operator=(ContainerFile&&) = default;

  const std::string& Path() const { return stream_.Path(); }
  const ContainerHeader& Header() const { return header_; }
  std::uint32_t BlockSize() const { return header_.block_size; }
  std::uint64_t FileSize() const { return file_size_; }
  // Blocks in the file, a short last block included.
  std::uint64_t BlockCount() const { return block_count_; }

  // File position of a stored offset; it must lie in a payload of the file.
  std::uint64_t Locate(std::uint32_t stored, const std::string& what) const;
  // Checks that [pos, pos + len) lies whole in one payload of the file.
  void CheckFixed(std::uint64_t pos, std::size_t len, const std::string& what) const;
  // CheckFixed, then copies the bytes into `out`.
  void ReadFixed(std::uint64_t pos, unsigned char* out, std::size_t len, const std::string& what);
  template <typename Record>
  Record ReadRecord(std::uint64_t pos, const std::string& what) {
    std::array<unsigned char, Record::kEncodedSize> raw{};
    ReadFixed(pos, raw.data(), raw.size(), what);
    Record r;
    r.DecodeFrom(raw.data());
    return r;
  }

  // The BlockLink at the start of the chain block that begins at
  // `block_start` (a multiple of BlockSize, at least one block in).
  BlockLink ReadLink(std::uint64_t block_start) {
    const std::uint64_t block = block_start / BlockSize();
    ++links_read_;
    if (block - link_first_ < link_count_ && block_start % BlockSize() == 0 && block_start >= BlockSize()) {
      BlockLink link;  // a link word read with the batch around it
      link.DecodeFrom(link_words_.data() + (block - link_first_) * BlockLink::kEncodedSize);
      return link;
    }
    return ReadLinkSlow(block_start);
  }

  // The file mapped for reading; empty where the system cannot map it.
  MappedFile& Mapping() { return mapping_; }

  // Up to max_len bytes at pos, contiguous in the cache (at least one byte
  // when pos < FileSize()). The view is valid until the next read.
  std::span<const unsigned char> View(std::uint64_t pos, std::size_t max_len);
  // Whether the `len` bytes at pos (inside the file) equal those at `data`.
  bool SameBytesAt(std::uint64_t pos, const unsigned char* data, std::size_t len);

  // Writes through to the file and keeps the cache coherent.
  void WriteAt(std::uint64_t pos, const unsigned char* data, std::size_t len);
  // The pieces one after another from `pos` (FileStream::WriteGatherAt),
  // keeping the cache coherent.
  void WriteGatherAt(std::uint64_t pos, const FileStream::Piece* pieces, std::size_t count);

  [[noreturn]] void Fail(const std::string& what, std::uint64_t offset) const;

  // The flag that long walks and copies over this container check, so a
  // stop request is honoured inside one item too; null for none.
  void SetInterrupt(const InterruptFlag* interrupt) { interrupt_ = interrupt; }
  void CheckInterrupt() const { omf::CheckInterrupt(interrupt_); }

  FileStream& Stream() { return stream_; }

 private:
  explicit ContainerFile(FileStream stream);
  BlockLink ReadLinkSlow(std::uint64_t block_start);
  // Puts bytes just written at `pos` into the cached links and windows.
  void Refresh(std::uint64_t pos, const unsigned char* data, std::size_t len);
  // Fills the link cache from the block that starts at `block_start`, by
  // the way that has cost less lately (link_way_; from the windows where
  // there is no mapping); false where the batch cannot be had whole (a file
  // that has shrunk under the mapping, a link word across the end of a
  // window).
  bool GatherLinks(std::uint64_t block_start);
  // The batch of `n` links through the mapping, or from the window around
  // the first one (at most `n`); the links gathered, 0 for none.
  std::uint64_t GatherMappedLinks(std::uint64_t block_start, std::uint64_t n);
  std::uint64_t GatherReadLinks(std::uint64_t block_start, std::uint64_t n);
  // View, reading the aligned `window` bytes around pos on a miss.
  std::span<const unsigned char> ViewThrough(std::uint64_t pos, std::size_t max_len, std::size_t window);
  // Copies bytes known to lie inside the file.
  void CopyOut(std::uint64_t pos, unsigned char* out, std::size_t len, std::size_t window);

  struct Window {
    std::uint64_t start = 0;
    std::size_t len = 0;
    std::uint64_t last_use = 0;
    unsigned char* bytes = nullptr;  // kWindowSize bytes of window_memory_ once used
  };

  FileStream stream_;
  ContainerHeader header_;
  std::uint64_t file_size_ = 0;
  std::uint64_t block_count_ = 0;
  std::array<Window, kWindowCount> windows_;
  // The windows' bytes, taken at the first miss: one block of memory that
  // the system can give in one large page, where a page fault for each
  // 4 KiB of four separate windows cost about 3 ms in a virtual machine.
  LargeBuffer window_memory_;
  std::uint64_t clock_ = 0;
  const InterruptFlag* interrupt_ = nullptr;

  MappedFile mapping_;
  // Link words of consecutive blocks, read through the mapping: blocks
  // [link_first_, link_first_ + link_count_).
  std::vector<unsigned char> link_words_;
  std::uint64_t link_first_ = 0;
  std::uint64_t link_count_ = 0;
  // Links are gathered through the mapping or by reads, whichever has cost
  // less per link read lately: the time of the last gathering is charged
  // to the links read until the next one.
  CheaperWay link_way_;
  std::uint64_t links_read_ = 0;
  std::uint64_t links_read_at_gather_ = 0;
  std::uint64_t last_gather_nanoseconds_ = 0;
};

}  // namespace omf::container
