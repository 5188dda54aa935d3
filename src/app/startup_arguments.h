// What `omf-tool` takes on its command line:
//
//   omf-tool [FILE...] [--browse CONTAINER]... [-- FILE...]
//
// Each FILE is added to the input list as if dropped onto it (so a file
// manager's "open with", `omf-tool %F`, works); each --browse opens an item
// browser on the container. "--" ends the options. Relative paths are made
// absolute against the folder the program started in, since a run reads
// relative inputs from its output folder.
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
};

StartupArguments ParseStartupArguments(const std::vector<std::string>& args, const std::string& start_folder);

}  // namespace omf::app
