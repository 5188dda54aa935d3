// Windows: no mapping. Map gives null, and readers go through the file
// stream, which reports a file that shrank as "Stream read error" too.
#include "platform/mapped_file.h"

#include <cstring>

namespace omf {

std::unique_ptr<MappedFile> MappedFile::Map(const FileStream&, std::uint64_t) { return nullptr; }

MappedFile::~MappedFile() = default;

bool MappedFile::ReadGuarded(std::uint64_t pos, void* out, std::size_t n) const {
  if (pos > size_ || n > size_ - pos) return false;
  std::memcpy(out, data_ + pos, n);
  return true;
}

void PieceWriter::Add(std::uint64_t pos, std::size_t len) {
  out_.Write(map_.Data() + pos, len);
}

void PieceWriter::Flush() {}

}  // namespace omf
