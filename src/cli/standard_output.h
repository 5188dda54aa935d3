// Standard output of `omf`: listings, reports and item data.
//
// Bytes are gathered and written with write(2), at once when standard
// output is a terminal, else in large pieces. main ignores SIGPIPE, so a
// reader that has gone away shows as EPIPE instead of killing the program.
// The first failure sticks: later writes are dropped, and Finish decides
// how the command ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace omf::cli {

class StandardOutput {
 public:
  explicit StandardOutput(int fd);
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Each returns false once a write has failed, this one or an earlier one.
  bool Write(std::string_view text);
  bool Write(const unsigned char* data, std::size_t n);
  bool Flush();

  // Flushes, then gives the command's exit status: `status` when
  // everything went out, or when the reader closed the pipe (a quiet end,
  // as when a pager quits); otherwise says "Stream write error" with the
  // system's reason and gives 1 in place of a 0.
  int Finish(int status);

 private:
  bool Send(const char* data, std::size_t n);

  int fd_;
  bool terminal_;
  std::string buffer_;
  int error_ = 0;  // errno of the first failed write
};

}  // namespace omf::cli
