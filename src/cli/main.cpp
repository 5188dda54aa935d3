// omf: extract items from OMF containers and put them back.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/signal_watch.h"
#include "platform/console.h"
#include "platform/native_path.h"

namespace {

int Main(int argc, char** argv, omf::cli::StopSignals& stop) {
  using namespace omf::cli;
  CLI::App app{"omf: extract the items of OMF containers and put edited items back"};
  app.require_subcommand(1);

  ExtractArgs extract;
  auto* ex = app.add_subcommand("extract", "Extract every item of each container and write result.log");
  ex->add_option("-o,--output", extract.output_dir, "Output folder (created if missing)")
      ->default_str(".");
  ex->add_flag("--keep-going", extract.keep_going,
               "Report a failing container, leave it out of result.log and go on");
  ex->add_flag("--force", extract.force,
               "Extract even into a folder that holds result.log from an earlier extraction");
  ex->add_option("containers", extract.containers, "Containers to extract")->required();

  ReplayArgs replay;
  auto* rp = app.add_subcommand("replay", "Put edited item files back as each manifest says");
  rp->add_option("-o,--output", replay.output_dir,
                 "Output folder: rebuilt containers go here, relative paths resolve here")
      ->default_str(".");
  rp->add_flag("--list", replay.lists, "The arguments are project lists: each of their lines is a manifest");
  rp->add_flag("--dry-run", replay.dry_run,
               "Make every check and report what would be replaced, kept or refused; write nothing");
  rp->add_flag("--backup", replay.backup,
               "Back a container up (<name>.bak, or the next free <name>.bak.N) before its first write in place");
  rp->add_option("inputs", replay.inputs, "Manifests (log files), or project lists with --list")->required();

  std::string list_path;
  bool list_json = false;
  auto* ls = app.add_subcommand("list", "List the directory entries of a container");
  ls->add_flag("--json", list_json, "Print the entries as JSON");
  ls->add_option("container", list_path, "Container")->required();

  std::string check_path;
  auto* ck = app.add_subcommand("check", "Check that a container can be read completely");
  ck->add_option("container", check_path, "Container")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (*ex) return RunExtract(extract, &stop);
  if (*rp) return RunReplay(replay, &stop);
  if (*ls) return RunList(list_path, list_json);
  if (*ck) return RunCheck(check_path, &stop);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's one boundary: whatever escapes a command is reported and
  // ends the program with status 1, never with an abort.
  static omf::cli::StopSignals stop;
  const omf::Utf8Console console;
  try {
    omf::cli::WatchSignals(stop);
    std::vector<std::string> arguments = omf::Utf8Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (auto& a : arguments) utf8_argv.push_back(a.data());
    return Main(static_cast<int>(utf8_argv.size()), utf8_argv.data(), stop);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Not enough memory\n");
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "%s: %s\n", omf::Utf8Path(e.path1()).c_str(), e.code().message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unknown error\n");
  }
  return omf::cli::kExitError;
}
