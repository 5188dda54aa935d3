/*
 * Implements the system's part for POSIX: StartChild forks and runs the child function in the
 * copy, and RunProgram hands a command with redirections to the shell.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace omf::testing {

int StartChild(const char*, const std::string&, const std::vector<std::string>& args, ChildMain main) {
  const pid_t child = ::fork();
  // _exit ends the child without atexit handlers or flushing the stdio buffers it copied from the
  // parent.
  if (child == 0) ::_exit(main(args));
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramOutcome RunProgram(const std::string& program, const std::string& args, const std::string& cwd,
                          const std::string& scratch) {
  // The folder, program and scratch paths sit in single quotes, while args stays unquoted so the
  // shell splits it at spaces.
  const std::string cmd =
      "cd '" + cwd + "' && '" + program + "' " + args + " >'" + scratch + ".out' 2>'" + scratch + ".err' </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WEXITSTATUS(raw), ReadFileText(scratch + ".out"), ReadFileText(scratch + ".err")};
}

}  // namespace omf::testing
