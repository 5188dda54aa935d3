/*
 * Gathers output in a buffer of up to 64 KiB and writes it to the descriptor with write(2),
 * flushing after each Write when the descriptor is a terminal. Send loops over partial writes and
 * records the first errno, after which every call returns false.
 */
#include "platform/standard_output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace omf {
namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;

}  // namespace

StandardOutput::StandardOutput(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

bool StandardOutput::Write(std::string_view text) {
  if (error_ != 0) return false;
  // Flushes first when the new text would overflow the buffer, so bytes go out in the order they
  // were given.
  if (buffer_.size() + text.size() > kPiece && !Flush()) return false;
  // Text of 64 KiB or more skips the buffer, which is empty at this point.
  if (text.size() >= kPiece) return Send(text.data(), text.size());
  buffer_.append(text);
  return terminal_ ? Flush() : true;
}

bool StandardOutput::Write(const unsigned char* data, std::size_t n) {
  return Write(std::string_view(reinterpret_cast<const char*>(data), n));
}

bool StandardOutput::Flush() {
  if (error_ != 0) return false;
  const bool sent = Send(buffer_.data(), buffer_.size());
  // Cleared even when the send failed; later writes are dropped anyway.
  buffer_.clear();
  return sent;
}

bool StandardOutput::Send(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd_, data, n);
    if (written < 0) {
      // A write interrupted by a signal is retried rather than counted as a failure.
      if (errno == EINTR) continue;
      error_ = errno;
      reader_gone_ = ReaderWentAway(error_);
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace omf
