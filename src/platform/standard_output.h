// Standard output as a byte stream: listings, reports and item data.
//
// Bytes are gathered and written with write(2), at once when the stream is
// a terminal, else in large pieces. With SIGPIPE ignored, a reader that
// has gone away shows as EPIPE instead of killing the program (on Windows
// as what the C runtime makes of a closed pipe: ReaderWentAway in
// platform/console.h). The first
// failure sticks: later writes are dropped and Error() tells what it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace omf {

class StandardOutput {
 public:
  static constexpr int kStdout = 1;  // the process's standard output
  // How messages name it ("Stream write error: standard output: ...").
  static constexpr const char* kName = "standard output";

  // Writes to the open descriptor `fd`, which stays open.
  explicit StandardOutput(int fd);
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Each returns false once a write has failed, this one or an earlier one.
  bool Write(std::string_view text);
  bool Write(const unsigned char* data, std::size_t n);
  bool Flush();

  // The errno of the first failed write; 0 while none failed.
  int Error() const { return error_; }
  // Whether the first failure was a reader that went away.
  bool ReaderGone() const { return reader_gone_; }

 private:
  bool Send(const char* data, std::size_t n);

  int fd_;
  bool terminal_;
  std::string buffer_;
  int error_ = 0;
  bool reader_gone_ = false;
};

}  // namespace omf
