// The `omf` subcommands, thin over the engine. Each returns the exit
// status (cli/exit_codes.h) and says what went wrong on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "cli/run_reporter.h"
#include "cli/signal_watch.h"
#include "platform/standard_output.h"

namespace omf::cli {

struct ExtractArgs {
  std::string output_dir = ".";
  std::vector<std::string> containers;
  std::vector<std::string> only;  // item ids (hexadecimal); empty: every item
  bool keep_going = false;
  bool force = false;     // extract into a folder that holds result.log already
  unsigned jobs = 0;      // containers at once; 0: one per processor
  bool relative = false;  // result.log names item files by bare names
  bool json = false;      // one JSON document on stdout
  Chatter chatter = Chatter::kNormal;
};

struct ReplayArgs {
  std::string output_dir = ".";
  std::vector<std::string> inputs;  // manifests, or project lists with `lists`
  bool lists = false;
  bool dry_run = false;
  bool backup = false;
  bool json = false;  // one JSON document on stdout
  Chatter chatter = Chatter::kNormal;
};

struct StatusArgs {
  std::string output_dir = ".";
  std::vector<std::string> inputs;  // manifests, or project lists with `lists`
  bool lists = false;
  bool verbose = false;  // unchanged entries too
  bool json = false;
};

struct ListArgs {
  std::vector<std::string> containers;
  bool json = false;
  bool human_readable = false;  // sizes as 4.9K, 1.2M (text form)
  bool sha256 = false;          // each item's SHA-256 too
};

struct DiffArgs {
  std::string a;
  std::string b;
  bool verbose = false;  // identical entries too
  bool json = false;
  bool sha256 = false;  // every item's SHA-256, on both sides
};

struct CatArgs {
  std::string container;
  std::string item_id;  // hexadecimal, when not `by_index`
  bool by_index = false;
  std::uint64_t index = 0;  // directory index, with `by_index`
};

struct ReplaceArgs {
  std::string container;
  std::string item_id;  // hexadecimal, when not `by_index`
  bool by_index = false;
  std::uint64_t index = 0;  // directory index, with `by_index`
  std::string file;
  bool backup = false;
  bool json = false;  // one JSON document on stdout
};

struct CheckArgs {
  std::vector<std::string> containers;
  bool json = false;
};

struct UndoArgs {
  std::string container;
  bool forget = false;       // remove the undo record instead
  bool from_backup = false;  // restore the newest backup instead
  bool dry_run = false;
  bool json = false;
};

// `stop` ends the work early (exit status 128 + the signal).
int RunExtract(const ExtractArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
int RunReplay(const ReplayArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
int RunList(const ListArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
// Exit status 0 when everything edited would go back, 3 when something
// would be passed over or refused, 1 when a manifest or container cannot
// be read.
int RunStatus(const StatusArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
// Exit status 0 when the containers are identical, 1 when they differ, 2
// when one cannot be read (as cmp's).
int RunDiff(const DiffArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
int RunCheck(const CheckArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
int RunCat(const CatArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
int RunReplace(const ReplaceArgs& args, StandardOutput& out, StopSignals* stop = nullptr);
// Exit status 0 when done (or, with --dry-run, when it would be), 1 when
// refused (no record, the container changed since, no backup) or failed.
int RunUndo(const UndoArgs& args, StandardOutput& out, StopSignals* stop = nullptr);

// Makes `dir` absolute and normal, without a trailing separator.
std::string AbsoluteFolder(const std::string& dir);
// Makes `path` absolute and normal, as a file dialog would give it; raises
// omf::Error when a relative path cannot be made absolute (the current
// folder was removed).
std::string AbsolutePath(const std::string& path);

// Ends a --json document: "exit" and the closing brace, then writes it
// to `out` with a line end.
void WriteDocument(JsonWriter& json, int status, StandardOutput& out);
// The document of a command that failed before it reached any input:
// {"command": <command>, "error": <message>, "exit": <status>}.
void WriteFailureDocument(const char* command, const std::string& message, int status, StandardOutput& out);

// The exit status after an interruption: 128 + the signal that caused it.
int InterruptedStatus(const StopSignals* stop);

}  // namespace omf::cli
