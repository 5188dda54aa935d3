// The `omf` subcommands, thin over the engine.
#pragma once

#include <string>
#include <vector>

#include "cli/signal_watch.h"

namespace omf::cli {

struct ExtractArgs {
  std::string output_dir = ".";
  std::vector<std::string> containers;
  bool keep_going = false;
  bool force = false;  // extract into a folder that holds result.log already
};

struct ReplayArgs {
  std::string output_dir = ".";
  std::vector<std::string> inputs;  // manifests, or project lists with `lists`
  bool lists = false;
  bool dry_run = false;
  bool backup = false;
};

// `stop` ends the run early (exit status 128 + the signal).
int RunExtract(const ExtractArgs& args, StopSignals* stop = nullptr);
int RunReplay(const ReplayArgs& args, StopSignals* stop = nullptr);
int RunList(const std::string& container, bool json);
int RunCheck(const std::string& container, StopSignals* stop = nullptr);

// Makes `dir` absolute and normal, without a trailing separator.
std::string AbsoluteFolder(const std::string& dir);
// Makes `path` absolute and normal, as a file dialog would give it; raises
// omf::Error when a relative path cannot be made absolute (the current
// folder was removed).
std::string AbsolutePath(const std::string& path);

}  // namespace omf::cli
