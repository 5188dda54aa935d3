// What streams do alike on every system; the system's part is in
// platform/posix/ and platform/win32/.
#include "platform/file_stream.h"

#include <cerrno>

#include "platform/error.h"
#include "platform/fault_injection.h"

namespace omf {

// The exchange leaves the moved-from stream holding kNoFile, so its own destructor does not close
// the file this stream now owns.
FileStream::FileStream(FileStream&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)),
      path_(std::move(other.path_)),
      pos_(other.pos_),
      write_behind_(other.write_behind_),
      behind_from_(other.behind_from_),
      behind_(std::move(other.behind_)),
      patch_(std::move(other.patch_)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    // Close comes first so that the file this stream held is released before the other's is taken
    // over; without it that file would stay open with no owner.
    Close();
    file_ = std::exchange(other.file_, kNoFile);
    path_ = std::move(other.path_);
    pos_ = other.pos_;
    write_behind_ = other.write_behind_;
    behind_from_ = other.behind_from_;
    behind_ = std::move(other.behind_);
    patch_ = std::move(other.patch_);
  }
  return *this;
}

FileStream::~FileStream() { Close(); }

std::size_t FileStream::ReadAt(std::uint64_t pos, void* buf, std::size_t n) const {
  auto* out = static_cast<char*>(buf);
  std::size_t done = 0;
  // ReadSome moves one system call's worth at a time, so the loop goes on until n bytes are read
  // or a 0 marks the end of the file.
  while (done < n) {
    const std::size_t got = ReadSome(pos + done, out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  // The patch covers only the bytes actually read: at pos 100 with n 50 on a 120-byte file, done
  // is 20 and Apply sees [100, 120).
  if (patch_) patch_->Apply(pos, reinterpret_cast<unsigned char*>(out), done);
  return done;
}

void FileStream::WriteAt(std::uint64_t pos, const void* buf, std::size_t n) {
  const FaultStep step;
  // An injected fault is checked before any byte is written, so the file is left untouched, and
  // the fault's value serves as the system reason.
  if (const int fault = step.Fault(FaultSite::kWrite, path_)) throw StreamWriteError(path_, SystemReason(fault));
  const auto* in = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t put = WriteSome(pos + done, in + done, n - done);
    // A call that writes nothing is reported as a full disk.
    if (put == 0) throw StreamWriteError(path_, SystemReason(ENOSPC));
    done += put;
  }
  if (step.Watched()) {
    const Piece piece{buf, n};
    step.Done({.change = FileChange::kWritten, .file = this, .position = pos, .pieces = {&piece, 1}});
  }
  // WriteBehind is given where this write ended, pos + n.
  if (write_behind_ != 0) WriteBehind(pos + n);
}

std::size_t FileStream::Read(void* buf, std::size_t n) {
  std::size_t got = ReadAt(pos_, buf, n);
  pos_ += got;
  return got;
}

void FileStream::ReadExact(void* buf, std::size_t n) {
  // A short read at the end of the file raises here, but Position() has already moved past the
  // bytes that were read.
  if (Read(buf, n) != n) throw StreamReadError(path_);
}

void FileStream::Write(const void* buf, std::size_t n) {
  WriteAt(pos_, buf, n);
  // The position moves only after WriteAt returns, so a write that raises leaves it where it was.
  pos_ += n;
}

}  // namespace omf
