/*
 * Turns the command line, in one pass, into files to add, containers to browse, problem lines and
 * the help and version flags. Options are recognised until a "--". After it, every non-empty
 * argument is a file, even one that starts with '-'. Each path is resolved against the start
 * folder. Anything that is not understood becomes a problem line rather than an error.
 */
#include "app/startup_arguments.h"

#include "platform/paths.h"

namespace omf::app {

StartupArguments ParseStartupArguments(const std::vector<std::string>& args, const std::string& start_folder) {
  StartupArguments parsed;
  const std::string kBrowse = "--browse";
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == kBrowse) {
      // "--browse" takes the next argument whatever it is, so "--browse --" browses a container
      // named "--" and does not end the options.
      if (i + 1 < args.size()) {
        parsed.browse.push_back(ResolveAgainst(start_folder, args[++i]));
      } else {
        parsed.problems.push_back("Ignored, --browse without a container");
      }
    } else if (options && (arg == "--help" || arg == "-h")) {
      parsed.help = true;
    } else if (options && (arg == "--version" || arg == "-V")) {
      parsed.version = true;
    } else if (options && arg.rfind(kBrowse + "=", 0) == 0) {
      parsed.browse.push_back(ResolveAgainst(start_folder, arg.substr(kBrowse.size() + 1)));
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      parsed.problems.push_back("Ignored, unknown option: " + arg);
    } else if (!arg.empty()) {
      parsed.files.push_back(ResolveAgainst(start_folder, arg));
    }
  }
  return parsed;
}

std::string StartupUsage() {
  return "Usage: omf-tool [FILE...] [--browse CONTAINER]... [-- FILE...]\n"
         "Opens the window \"Extract\\Insert Tool\" to extract the items of OMF containers and put edited items "
         "back.\n"
         "\n"
         "  FILE                a container, project list or log file, added to the input list as if dropped\n"
         "  --browse CONTAINER  opens an item browser on the container\n"
         "  --                  ends the options: the arguments after it are files\n"
         "  -h, --help          prints this help and exits\n"
         "  -V, --version       prints the version and exits\n"
         "\n"
         "Qt's own options (-platform NAME, -style NAME) are taken too. The command line program is omf.\n";
}

}  // namespace omf::app
