// Usage errors of `omf`: a mistyped command or option is named, with the
// nearest right one where there is one; every usage error ends with exit
// status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace omf::cli {

// The arguments after the program name, with "help" understood:
// "help" alone asks for the program's help, "help COMMAND" for the
// command's.
std::vector<std::string> WithHelpCommand(std::vector<std::string> args);

// Whether the first argument names a command of `app` or one of its own
// options; otherwise says "unknown command '<name>'" or "unknown option
// '<name>'", with the nearest one.
bool KnownCommand(const CLI::App& app, const std::vector<std::string>& args);

// Says what `error`, raised while `app` parsed, means for the user: the
// unknown option or unexpected argument by name, or the parser's text;
// then where help is found.
void SayUsageError(CLI::App& app, const CLI::ParseError& error);

// Says `text` about the command `command`, and where its help is found.
void SayUsageError(const std::string& command, const std::string& text);

}  // namespace omf::cli
