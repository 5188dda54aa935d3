// omf: extract items from OMF containers and put them back.
#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <utility>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/item_ids.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "cli/signal_watch.h"
#include "cli/usage.h"
#include "platform/console.h"
#include "platform/native_path.h"
#include "platform/standard_output.h"

#ifndef OMF_VERSION
#error "OMF_VERSION (the project's version) must be defined by the build"
#endif

namespace {

using namespace omf::cli;
using omf::StandardOutput;

// -q / -v of the commands that run over several inputs.
struct ChatterFlags {
  bool quiet = false;
  bool verbose = false;
  // q is kept so that -v can exclude it; giving both -q and -v is then a parse error rather than a
  // silent choice.
  void AddTo(CLI::App& command) {
    auto* q = command.add_flag("-q,--quiet", quiet, "Show no progress line and no notices: warnings and errors only");
    command.add_flag("-v,--verbose", verbose, "Print a line on stdout for each item file written or item replaced")
        ->excludes(q);
  }
  // Quiet is tested first, but the exclusion in AddTo already keeps both from being set at once.
  Chatter Level() const { return quiet ? Chatter::kQuiet : verbose ? Chatter::kVerbose : Chatter::kNormal; }
};

// Declares each subcommand with its own Args struct, parses, expands wildcards, checks argument
// combinations the parser cannot express, then hands off to exactly one Run function and returns
// its status. stop and out are only passed through.
int Main(int argc, char** argv, StopSignals& stop, StandardOutput& out) {
  CLI::App app{"omf: extract the items of OMF containers and put edited items back"};
  app.name("omf");
  // Options start with "-" on every system: an argument that starts with
  // "/" is a path (on Windows too, where "/" separates folders as "\"
  // does). Subcommands take this from the app when they are added.
  app.allow_windows_style_options(false);
  app.set_version_flag("-V,--version", std::string("omf ") + OMF_VERSION);
  // Exactly one subcommand must be given; with it, every branch at the end is reached by at most
  // one of them.
  app.require_subcommand(1);
  app.footer(
      "'omf help COMMAND' shows the options of a command.\n"
      "Exit statuses: 0 done, 1 an error ended the run, 2 usage error, 3 completed but a container failed or an "
      "item was refused, 128 + the signal's number when a signal stopped it.");
  // A CLI11 validator accepts on an empty string and refuses with any other string as the message,
  // so the parse error names the offending text.
  const CLI::Validator item_id(
      [](std::string& text) { return omf::cli::ParseItemId(text) ? std::string() : NotAnItemId(text); }, "ID");
  // Decimal digits alone: "-1" and numbers past 2^64 are refused in words.
  const CLI::Validator index_number(
      [](std::string& text) { return omf::cli::ParseDecimal(text) ? std::string() : NotAnIndex(text); }, "N");
  // Accepts 0 and any number up to the largest unsigned; a number that parses but is larger gets
  // the same message as text that is no number.
  const CLI::Validator jobs_number(
      [](std::string& text) {
        const auto n = omf::cli::ParseDecimal(text);
        if (n && *n <= std::numeric_limits<unsigned>::max()) return std::string();
        return "'" + text + "' is not a number of containers at once: 1 or more, or 0 for one per processor";
      },
      "N");

  ExtractArgs extract;
  ChatterFlags extract_chatter;
  auto* ex = app.add_subcommand("extract", "Extract every item of each container and write result.log");
  ex->add_option("-o,--output", extract.output_dir, "Output folder (created if missing)")->default_str(".");
  // delimiter splits "1A,2B" into two ids, and allow_extra_args(false) stops the option from
  // swallowing the containers that follow it as further ids.
  ex->add_option("--only", extract.only,
                 "Extract only the items with these ids (hexadecimal, as in 001A.dat; comma-separated, or the "
                 "option given again); the other entries get NULL lines. One container only")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(item_id);
  ex->add_flag("--keep-going", extract.keep_going, "Report a failing container, leave it out of result.log and go on");
  ex->add_flag("--force", extract.force, "Extract even into a folder that holds result.log from an earlier extraction");
  ex->add_option("-j,--jobs", extract.jobs,
                 "Extract this many containers at once (default, and 0: one per processor); the result is the "
                 "same for every number")
      ->check(jobs_number);
  ex->add_flag("--relative", extract.relative,
               "Name the item files in result.log by their names alone, which resolve against the output folder: "
               "the folder can be moved or copied and replayed there");
  ex->add_flag("--json", extract.json,
               "Print one JSON document with each container's outcome and each entry's item file; messages go to "
               "stderr");
  extract_chatter.AddTo(*ex);
  // Required, so "omf extract" alone is a parse error before anything runs.
  ex->add_option("containers", extract.containers, "Containers to extract")->required();

  ReplayArgs replay;
  ChatterFlags replay_chatter;
  auto* rp = app.add_subcommand("replay", "Put edited item files back as each manifest says");
  rp->add_option("-o,--output", replay.output_dir,
                 "Output folder: rebuilt containers go here, relative paths resolve here")
      ->default_str(".");
  rp->add_flag("--list", replay.lists, "The arguments are project lists: each of their lines is a manifest");
  rp->add_flag("--dry-run", replay.dry_run,
               "Make every check and report what would be replaced, kept or refused; write nothing");
  rp->add_flag("--backup", replay.backup,
               "Back a container up (<name>.bak, or the next free <name>.bak.N) before its first write in place");
  rp->add_flag("--json", replay.json,
               "Print one JSON document with each manifest's and container's outcome and each entry's status; "
               "messages go to stderr");
  replay_chatter.AddTo(*rp);
  rp->add_option("inputs", replay.inputs, "Manifests (log files), or project lists with --list")->required();

  StatusArgs status;
  auto* st = app.add_subcommand("status", "Tell what replaying each manifest would do with every edited item file");
  st->add_option("-o,--output", status.output_dir, "Output folder: relative paths resolve here, as replay's do")
      ->default_str(".");
  st->add_flag("--list", status.lists, "The arguments are project lists: each of their lines is a manifest");
  st->add_flag("-v,--verbose", status.verbose, "List unchanged entries and entries without data too");
  st->add_flag("--json", status.json, "Print one JSON document with every entry's status");
  st->add_option("inputs", status.inputs, "Manifests (log files), or project lists with --list")->required();

  ListArgs list;
  auto* ls = app.add_subcommand("list", "List the directory entries of containers");
  ls->add_flag("--json", list.json,
               "Print the entries as JSON: the rows of every container that can be read (the others are said on "
               "stderr)");
  ls->add_flag("--human-readable", list.human_readable, "Sizes as 4.9K, 1.2M, ... (powers of 1024)");
  ls->add_flag("--sha256", list.sha256,
               "Also each item's SHA-256: that of the item file an extraction writes (reads every item's data)");
  ls->add_option("containers", list.containers, "Containers")->required();

  DiffArgs diff;
  auto* df = app.add_subcommand(
      "diff",
      "Compare two containers entry by entry; exit status 0 when they are identical, 1 when they differ, 2 on trouble");
  df->add_flag("-v,--verbose", diff.verbose, "List the identical entries too");
  df->add_flag("--json", diff.json, "Print one JSON document with every entry's status");
  df->add_flag("--sha256", diff.sha256, "Also each item's SHA-256 on both sides (reads every item's data)");
  df->add_option("a", diff.a, "The first container")->required();
  df->add_option("b", diff.b, "The second container")->required();

  CheckArgs check;
  auto* ck = app.add_subcommand("check", "Check that containers can be read completely");
  ck->add_flag("--json", check.json, "Print one JSON document with each container's outcome and counts");
  ck->add_option("containers", check.containers, "Containers")->required();

  CatArgs cat;
  auto* ct = app.add_subcommand("cat", "Write the data of one item to standard output");
  // The Option pointer is kept because count() is the only way to tell "--index 0" from no
  // --index: the value alone is 0 in both cases.
  auto* cat_index = ct->add_option("--index", cat.index, "Choose the item by its directory entry's index (from 0)")
                        ->check(index_number);
  ct->add_option("container", cat.container, "Container")->required();
  // Optional at the parser level; whether an id or --index was given is decided after parsing.
  ct->add_option("id", cat.item_id, "Item id (hexadecimal, as in 001A.dat); the first entry with it")->check(item_id);

  ReplaceArgs replace;
  auto* rc = app.add_subcommand("replace", "Put a file back into one item of a container, in place");
  rc->add_flag("--backup", replace.backup, "Back the container up (<name>.bak, or the next free <name>.bak.N) first");
  rc->add_flag("--json", replace.json, "Print one JSON document with the entry's outcome; messages go to stderr");
  auto* replace_index =
      rc->add_option("--index", replace.index, "Choose the item by its directory entry's index (from 0), as cat does")
          ->check(index_number);
  rc->add_option("container", replace.container, "Container")->required();
  // With --index the id is left out: the second argument is then the file.
  rc->add_option("id", replace.item_id, "Item id (hexadecimal, as in 001A.dat); the first entry with it");
  rc->add_option("file", replace.file, "The item's new data; no longer than its data now");

  UndoArgs undo;
  auto* ud = app.add_subcommand("undo", "Take the last in-place replay (or omf replace) of a container back");
  auto* undo_forget =
      ud->add_flag("--forget", undo.forget, "Remove the container's undo record instead: its last replay stays");
  ud->add_flag("--from-backup", undo.from_backup,
               "Put the newest backup (<name>.bak, <name>.bak.N) in the container's place instead")
      ->excludes(undo_forget);
  ud->add_flag("--dry-run", undo.dry_run, "Make every check and tell what would be done; write nothing");
  ud->add_flag("--json", undo.json, "Print one JSON document with the outcome");
  ud->add_option("container", undo.container, "Container")->required();

  // The arguments after the program name; with none there is nothing for the parser to report on,
  // so the usage error is given here.
  std::vector<std::string> args = WithHelpCommand(std::vector<std::string>(argv + 1, argv + argc));
  if (args.empty()) {
    SayUsageError("omf", "a command is required");
    return kExitUsage;
  }
  if (!KnownCommand(app, args)) return kExitUsage;
  // CLI11's vector overload of parse takes the arguments in reverse order and consumes them from
  // the back, hence the reversed copy.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForVersion& e) {
    out.Write(std::string(e.what()) + "\n");
    return FinishOutput(out, kExitDone);
  } catch (const CLI::Success&) {
    out.Write(app.help());
    return FinishOutput(out, kExitDone);
  } catch (const CLI::ParseError& e) {
    SayUsageError(app, e);
    return kExitUsage;
  }

  // Wildcards in file arguments, which Windows' shells pass on as they
  // are; the values of options (-o) are taken as written.
  for (auto* files : {&extract.containers, &replay.inputs, &status.inputs, &list.containers, &check.containers}) {
    *files = omf::ExpandWildcards(*files);
  }
  // Zero or several matches leave the argument as typed, so the command reports that name instead
  // of opening a guess.
  for (auto* file : {&cat.container, &replace.container, &replace.file, &diff.a, &diff.b, &undo.container}) {
    // One file: a pattern that matches one name, else as it is.
    if (auto matches = omf::ExpandWildcards({*file}); matches.size() == 1) *file = matches.front();
  }

  // A subcommand converts to true only when it appeared on the command line.
  if (*ex) {
    // Checked here because the limit depends on how many containers remain after wildcard
    // expansion.
    if (!extract.only.empty() && extract.containers.size() > 1) {
      SayUsageError("omf extract", "--only takes one container");
      return kExitUsage;
    }
    extract.chatter = extract_chatter.Level();
    return RunExtract(extract, out, &stop);
  }
  if (*rp) {
    replay.chatter = replay_chatter.Level();
    return RunReplay(replay, out, &stop);
  }
  if (*st) return RunStatus(status, out, &stop);
  if (*ls) return RunList(list, out, &stop);
  if (*ud) return RunUndo(undo, out, &stop);
  if (*ck) return RunCheck(check, out, &stop);
  if (*df) return RunDiff(diff, out, &stop);
  if (*ct) {
    cat.by_index = cat_index->count() > 0;
    // by_index equals "an id was given" exactly when both or neither were given: --index 3 with id
    // 1A gives true == true, and neither gives false == false.
    if (cat.by_index == !cat.item_id.empty()) {
      SayUsageError("omf cat",
                    cat.by_index ? "give an item id or --index, not both" : "an item id or --index is required");
      return kExitUsage;
    }
    return RunCat(cat, out, &stop);
  }
  if (*rc) {
    replace.by_index = replace_index->count() > 0;
    // "omf replace c.omf --index 2 new.dat" fills the id slot with new.dat and leaves file empty,
    // so the value is moved to file and item_id is emptied.
    if (replace.by_index && replace.file.empty()) replace.file = std::exchange(replace.item_id, std::string());
    // item_id is still set only when three positionals came with --index, that is an id as well as
    // --index.
    if (replace.by_index && !replace.item_id.empty()) {
      SayUsageError("omf replace", "give an item id or --index, not both");
      return kExitUsage;
    }
    // The id validation deferred from the option declaration, for the case where the slot really
    // is an id.
    if (!replace.by_index && !replace.item_id.empty() && !ParseItemId(replace.item_id)) {
      SayUsageError("omf replace", NotAnItemId(replace.item_id));
      return kExitUsage;
    }
    if (replace.file.empty()) {
      SayUsageError("omf replace", replace.by_index || !replace.item_id.empty()
                                       ? "the file with the item's new data is required"
                                       : "an item id or --index, and the file with the item's new data, are required");
      return kExitUsage;
    }
    return RunReplace(replace, out, &stop);
  }
  // Every subcommand is handled above and one is required, so this is only a fallback.
  return kExitUsage;
}

}  // namespace

// Prepares the console, signal watching and standard output, runs Main on UTF-8 arguments, and
// turns any exception that escapes into a message and status 1.
int main(int argc, char** argv) {
  // The program's one boundary: whatever escapes a command is reported and
  // ends the program with status 1, never with an abort.
  static StopSignals stop;
  const omf::Utf8Console console;
  omf::IgnoreBrokenPipe();     // a reader that goes away shows as EPIPE on the write
  omf::IgnoreFileSizeLimit();  // a write past `ulimit -f` shows as EFBIG ("File too large")
  omf::StandardOutput out(omf::StandardOutput::kStdout);
  try {
    WatchSignals(stop);
    // utf8_argv holds pointers into arguments' strings; both live until Main returns, which the
    // char* array requires.
    std::vector<std::string> arguments = omf::Utf8Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    utf8_argv.reserve(arguments.size());
    for (auto& a : arguments) utf8_argv.push_back(a.data());
    return Main(static_cast<int>(utf8_argv.size()), utf8_argv.data(), stop, out);
  } catch (const std::bad_alloc&) {
    // Only a fixed text is written here, with no string built for the message.
    Say("Not enough memory");
  } catch (const std::filesystem::filesystem_error& e) {
    Say(omf::Utf8Path(e.path1()) + ": " + e.code().message());
  } catch (const std::exception& e) {
    Say(e.what());
  } catch (...) {
    Say("Unknown error");
  }
  // Reached only after an exception; standard output is still flushed, and FinishOutput keeps the
  // 1.
  return FinishOutput(out, kExitError);
}
