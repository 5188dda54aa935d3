// A read-only mapping of a whole file, so that a large file is read
// without copying it into the program first.
//
// The file may shrink under the mapping (another program truncates it).
// Touching a mapped page past the new end would end the program with
// SIGBUS; instead every read here is guarded: ReadGuarded reports that the
// bytes are gone, and WritePieces raises "Stream read error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file_stream.h"

namespace omf {

class MappedFile {
 public:
  // Maps the first `size` bytes of `file`; null where the system cannot
  // (the caller then reads through the stream).
  static std::unique_ptr<MappedFile> Map(const FileStream& file, std::uint64_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // Copies n bytes at pos into `out`; false when the file no longer holds
  // them.
  bool ReadGuarded(std::uint64_t pos, void* out, std::size_t n) const;
  const unsigned char* Data() const { return data_; }

 private:
  MappedFile(const unsigned char* data, std::uint64_t size) : data_(data), size_(size) {}
  const unsigned char* data_;
  std::uint64_t size_;
};

// A piece of a mapped file: `len` bytes at `pos`.
struct FilePiece {
  std::uint64_t pos;
  std::size_t len;
};

// Writes pieces of a mapped file to the current position of `out`, in
// order, many in one system call, without copying them first. Raises
// "Stream read error" when the mapped file no longer holds them, "Stream
// write error" when `out` cannot take them.
class PieceWriter {
 public:
  PieceWriter(const MappedFile& map, FileStream& out) : map_(map), out_(out) {}
  void Add(std::uint64_t pos, std::size_t len);
  void Flush();

 private:
  static constexpr std::size_t kMaxPieces = 512;
  static constexpr std::size_t kMaxBytes = 1 << 20;
  const MappedFile& map_;
  FileStream& out_;
  FilePiece pieces_[kMaxPieces];
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace omf
