// The program's console: its arguments, the text it prints and the
// terminal behind standard error. The program's text is UTF-8 throughout;
// on Windows the arguments are read as UTF-16 (GetCommandLineW) and the
// console is told to show UTF-8.
#pragma once

#include <string>
#include <vector>

namespace omf {

// The program's arguments, argv[0] first, as UTF-8 (on POSIX systems,
// argv as it is).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the console show the program's UTF-8 text while it lives (on
// Windows by the console's output code page, which it puts back, since the
// console outlives the program); nothing elsewhere.
class Utf8Console {
 public:
  Utf8Console();
  // Not trivial on Windows, where it puts the code page back.
  ~Utf8Console();  // NOLINT(performance-trivially-destructible)
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned found_code_page_ = 0;  // 0: nothing to put back
};

// Standard output carries data, not text: no line-end translation
// (Windows' text mode turns LF into CR LF). For a command that writes a
// file's bytes to standard output.
void SetBinaryStdout();

// A reader of standard output that goes away shows as a failed write
// (EPIPE) instead of ending the program with SIGPIPE; nothing on Windows,
// where there is no such signal.
void IgnoreBrokenPipe();

// Whether a write that has just failed with `error_number` (errno) failed
// because the reader of standard output went away: EPIPE; on Windows also
// a pipe closed at the other end, which the C runtime reports as EINVAL
// (the system's ERROR_NO_DATA or ERROR_BROKEN_PIPE, in _doserrno).
bool ReaderWentAway(int error_number);

// File arguments with the wildcards "*" and "?" in their last part
// replaced by the names that match them, in order of their names. On
// Windows, whose shells leave that to the program, as its programs do it;
// an argument that matches nothing stays as it is, so that the error names
// it. Elsewhere, where the shell has expanded them, the arguments as they
// are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments);

// A write past the process's file size limit (`ulimit -f`) fails with
// "File too large" (EFBIG) and is reported like any other failed write,
// instead of ending the program with SIGXFSZ; nothing on Windows, where
// there is no such signal.
void IgnoreFileSizeLimit();

// Whether standard error is a terminal that can show the progress line:
// on Windows a console whose escape-code processing could be switched on
// (this switches it on).
bool StderrIsTerminal();

// For a window program that prints and ends (--help, --version): on
// Windows, whose window programs start without a console, standard output
// and error are joined to the console of the program that started this one
// (a command prompt), where they lead nowhere else; nothing elsewhere.
void AttachParentConsole();

}  // namespace omf
