// What streams do alike on every system; the system's part is in
// platform/posix/ and platform/win32/.
#include "platform/file_stream.h"

#include "platform/error.h"

namespace omf {

FileStream::FileStream(FileStream&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)),
      path_(std::move(other.path_)),
      pos_(other.pos_),
      write_behind_(other.write_behind_),
      behind_from_(other.behind_from_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, kNoFile);
    path_ = std::move(other.path_);
    pos_ = other.pos_;
    write_behind_ = other.write_behind_;
    behind_from_ = other.behind_from_;
  }
  return *this;
}

FileStream::~FileStream() { Close(); }

std::size_t FileStream::Read(void* buf, std::size_t n) {
  std::size_t got = ReadAt(pos_, buf, n);
  pos_ += got;
  return got;
}

void FileStream::ReadExact(void* buf, std::size_t n) {
  if (Read(buf, n) != n) throw StreamReadError();
}

void FileStream::Write(const void* buf, std::size_t n) {
  WriteAt(pos_, buf, n);
  pos_ += n;
}

}  // namespace omf
