// What `omf-tool` takes on its command line:
//
//   omf-tool [FILE...] [--browse CONTAINER]... [-- FILE...]
//   omf-tool --help | --version
//
// Each FILE is added to the input list as if dropped onto it (so a file
// manager's "open with", `omf-tool %F`, works); each --browse opens an item
// browser on the container. "--" ends the options. Relative paths are made
// absolute against the folder the program started in, since a run reads
// relative inputs from its output folder. -h/--help and -V/--version are
// answered on standard output before any window (or display) is needed.
#pragma once

#include <string>
#include <vector>

namespace omf::app {

struct StartupArguments {
  std::vector<std::string> files;
  std::vector<std::string> browse;
  // What could not be understood, for the results pane ("Ignored, unknown
  // option: -x").
  std::vector<std::string> problems;
  // -h/--help or -V/--version, before "--": print and end.
  bool help = false;
  bool version = false;
};

// What `omf-tool --help` prints.
std::string StartupUsage();

StartupArguments ParseStartupArguments(const std::vector<std::string>& args, const std::string& start_folder);

}  // namespace omf::app
