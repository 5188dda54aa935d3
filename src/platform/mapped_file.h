// A read-only mapping of a whole file, for moving large amounts of its
// bytes without copying them through the program's own buffers.
//
// A file that another program shortens while it is mapped turns a read of
// the lost pages into a fault (SIGBUS) instead of an error. So the mapped
// bytes are read in four ways only: small scattered words by
// ReadScattered, comparisons by SameBytes and runs handed to a reader by
// ReadThrough, whose reads catch that fault; runs handed to FileStream::WriteGatherAt,
// where the system copies them and fails the write instead. Either one
// raises "Stream read error" naming the file when the bytes are gone, as a
// read of the shortened file would.
//
// Pages the system reads through the mapping count in the program's
// resident memory until they are released; a reader releases them every
// few MiB (ReleaseAfter), so memory stays small whatever the file's size.
//
// Where the system offers no such mapping (Windows here), Map gives an
// empty MappedFile and the callers read as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_stream.h"

namespace omf {

class MappedFile {
 public:
  // Bytes the system may read through a mapping before its pages are
  // released again.
  static constexpr std::uint64_t kReleaseStep = std::uint64_t{4} << 20;
  // What Populate makes ready past a range that goes on from the last one.
  static constexpr std::uint64_t kReadyAhead = std::uint64_t{1} << 20;

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the first `size` bytes of `file`; empty where that cannot be done
  // (no mapping on this system, a size of 0, no address space) or should
  // not be (a stream whose reads are patched: FileStream::SetReadPatch).
  static MappedFile Map(const FileStream& file, std::uint64_t size) noexcept;

  explicit operator bool() const { return base_ != nullptr; }
  std::uint64_t Size() const { return size_; }
  // The mapped file's path, for messages.
  const std::string& Path() const { return path_; }
  // The address of the byte at `pos` (< Size()), for WriteGatherAt.
  const unsigned char* At(std::uint64_t pos) const { return base_ + pos; }

  // Reads `count` words of `word` bytes, the first at `pos` and each next
  // one `stride` bytes further, into `out` (count * word bytes), all inside
  // Size(). Raises "Stream read error" when the bytes are gone. Catching
  // the fault takes a process-wide SIGBUS handler, installed by the first
  // call; faults outside these reads go to whatever handled them before.
  void ReadScattered(std::uint64_t pos, std::size_t stride, std::size_t word, std::size_t count, unsigned char* out);

  // Whether the `len` bytes at `pos` (inside Size()) equal those at `data`.
  // Raises "Stream read error" when the bytes are gone.
  bool SameBytes(std::uint64_t pos, const unsigned char* data, std::size_t len);

  // Hands the `len` bytes at `pos` (inside Size()) to `read`, in one
  // piece. Raises "Stream read error" when the bytes are gone. `read` may
  // only read them and change memory of its own (a checksum): no
  // allocation, no lock, no exception.
  void ReadThrough(std::uint64_t pos, std::size_t len,
                   const std::function<void(const unsigned char*, std::size_t)>& read);

  // Asks the system to map the pages of the `len` bytes at `pos` now, in
  // one call, instead of one fault at a time as they are touched. A hint:
  // pages it cannot map (the file has shrunk) are left to the read that
  // comes to them. Worth it before the system copies a range out of the
  // mapping (WriteGatherAt): its copy cannot take a fault, so each page
  // missing there ends the copy short, and what was made ready for the
  // rest is cleared and made again after the fault. Ranges that follow
  // each other are made ready kReadyAhead bytes at a time, until the next
  // Release.
  void Populate(std::uint64_t pos, std::uint64_t len) noexcept;

  // Counts `bytes` read through the mapping; once kReleaseStep have been
  // counted, releases the mapping's pages (the file's cache stays).
  void ReleaseAfter(std::uint64_t bytes);
  // Releases the mapping's pages now, whatever has been counted.
  void Release();

 private:
  void Unmap() noexcept;
  // Counts a read of [pos, pos + len) towards the next release.
  void CountRead(std::uint64_t pos, std::uint64_t len);

  const unsigned char* base_ = nullptr;
  std::uint64_t size_ = 0;
  std::string path_;
  std::uint64_t unreleased_ = 0;
  std::uint64_t last_region_ = UINT64_MAX;  // the last one CountRead counted
  // The range Populate made ready last, empty after a Release.
  std::uint64_t ready_from_ = 0;
  std::uint64_t ready_to_ = 0;
};

}  // namespace omf
