// Test-only: other processes, for what one process cannot show by itself:
// a second instance of the program, a run killed part-way, the `omf`
// program as a user starts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace omf::testing {

// A child's work: it gets its arguments and returns the process's exit
// status, or ends the process itself.
using ChildMain = int (*)(const std::vector<std::string>& args);

// Registers `main` under `name` (at static initialisation:
// `const bool registered = RegisterChild("name", &Fn);`).
bool RegisterChild(const char* name, ChildMain main);

// Runs the child registered as `name` with `args` in a new process, waits
// for it and returns its exit status. On POSIX systems the new process is
// a fork of this one; on Windows it is this test program started again,
// which runs only that child (RunChildFromCommandLine).
int RunChild(const std::string& name, const std::vector<std::string>& args);

// For the test program's main: when its command line asks for a child,
// runs it and returns its exit status.
std::optional<int> RunChildFromCommandLine(int argc, char** argv);

// The system's part of RunChild: `main` itself in a fork, or this program
// started again with `flag`, `name` and `args`.
int StartChild(const char* flag, const std::string& name, const std::vector<std::string>& args, ChildMain main);

struct ProgramOutcome {
  int status;
  std::string out;  // standard output, as text (Windows' CR LF read as LF)
  std::string err;
};

// Runs `program` with the arguments in `args` (separated by spaces, none
// quoted) in the folder `cwd`, standard input empty, standard output and
// error caught in the files `scratch`.out and `scratch`.err, and waits for
// it (on Windows at most a minute).
ProgramOutcome RunProgram(const std::string& program, const std::string& args, const std::string& cwd,
                          const std::string& scratch);

}  // namespace omf::testing
