/*
 * POSIX console helpers: arguments pass through as bytes and several setup calls do nothing.
 * SIGPIPE and SIGXFSZ are ignored, so failing writes return errors instead of ending the process.
 */
#include "platform/console.h"

#include <signal.h>

#include <unistd.h>

#include <cerrno>

namespace omf {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

void SetBinaryStdout() {}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

void AttachParentConsole() {}

// With SIGPIPE ignored, a closed reader shows up as EPIPE.
bool ReaderWentAway(int error_number) { return error_number == EPIPE; }

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) { return arguments; }

void IgnoreFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace omf
