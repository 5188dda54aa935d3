/*
 * Runs the extract and replay commands. Each one first turns its arguments into absolute input
 * paths and an output folder, and refuses with status 1 on any error before an input is processed.
 * It then builds RunOptions and hands off to Run. Run drives app::ProcessInputs, prints the
 * summary lines and picks the exit status. With --json, Run also writes a single document on
 * standard output. Stop signals, when given, reach the run through the interrupt and pending
 * pointers in the options.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#include "app/processing_run.h"
#include "cli/exit_codes.h"
#include "cli/item_ids.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "cli/run_record.h"
#include "manifest/line_list.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::cli {

std::string AbsolutePath(const std::string& path) {
  // An empty path comes back empty; MakeAbsolute signals failure with an empty result and fills in
  // the reason.
  if (path.empty()) return path;
  std::string reason;
  std::string absolute = MakeAbsolute(path, reason);
  if (absolute.empty()) throw CannotOpenFile(path, "the current folder cannot be read: " + reason);
  return absolute;
}

std::string AbsoluteFolder(const std::string& dir) {
  std::string out = AbsolutePath(dir.empty() ? "." : dir);
  while (out.back() == kPathSeparator && FolderPart(out) != out) out.pop_back();  // a root keeps it
  return out;
}

int InterruptedStatus(const StopSignals* stop) {
  // kExitInterrupted is used when there are no signals or no signal has been recorded; otherwise
  // the status comes from the signal received.
  return stop != nullptr && stop->signal.load() != 0 ? stop->ExitStatus() : kExitInterrupted;
}

void WriteDocument(JsonWriter& json, int status, StandardOutput& out) {
  // Closes the object that the caller opened, so every document ends with its "exit" field.
  json.Field("exit", static_cast<std::uint64_t>(status)).EndObject();
  out.Write(json.Text() + "\n");
}

void WriteFailureDocument(const char* command, const std::string& message, int status, StandardOutput& out) {
  JsonWriter json;
  json.BeginObject().Field("command", command).Field("error", message);
  WriteDocument(json, status, out);
}

namespace {

// Creates the output folder (not for a dry run) and returns its absolute
// form; raises omf::Error when it cannot be.
std::string PrepareOutputFolder(const std::string& dir, bool create) {
  std::string folder = AbsoluteFolder(dir);
  if (!create) {
    // A dry run creates nothing, but refuses what the real run could not create.
    const EntryKind kind = EntryKindOf(folder);
    // Any other kind passes. Only a regular file or kOther entry is refused, and it is refused
    // with the ENOTDIR reason.
    if (kind == EntryKind::kRegularFile || kind == EntryKind::kOther) {
      throw Error("Cannot create directory " + folder + ": " + SystemReason(ENOTDIR));
    }
    return folder;
  }
  if (std::string reason; !CreateFolders(folder, reason)) {
    throw Error("Cannot create directory " + folder + ": " + reason);
  }
  return folder;
}

// Says `message` and ends the command with status 1 before any input was
// processed; with --json the document says it too.
int Refuse(const char* command, const std::string& message, bool json, StandardOutput& out) {
  Say(message);
  // The message is said first; the document then repeats it as its "error".
  if (json) WriteFailureDocument(command, message, kExitError, out);
  return FinishOutput(out, kExitError);
}

// How a run is told and reported.
struct RunForm {
  app::InputKind kind = app::InputKind::kContainers;
  Chatter chatter = Chatter::kNormal;
  bool json = false;
};

// Runs the inputs and maps the outcome to an exit status. With --json,
// stdout takes the document alone: the reporter keeps to stderr.
int Run(const RunForm& form, const std::vector<std::string>& inputs, const std::string& folder,
        const app::RunOptions& options, StandardOutput& out, const StopSignals* stop) {
  const bool extraction = form.kind == app::InputKind::kContainers;
  const char* unit = extraction ? "containers" : "manifests";
  const bool dry_run = options.replay.dry_run;
  // With --json, verbose chatter is lowered to normal and the reporter's dry-run flag is cleared.
  RunReporter reporter(out, form.json && form.chatter == Chatter::kVerbose ? Chatter::kNormal : form.chatter,
                       StderrIsTerminal(), dry_run && !form.json);
  std::vector<std::string> resolved;
  // The resolved paths go to the record only; ProcessInputs gets the inputs as given, together
  // with ctx.output_folder.
  for (const auto& input : inputs) resolved.push_back(ResolveAgainst(folder, input));
  RunRecord record(extraction ? RunRecord::Kind::kExtraction : RunRecord::Kind::kReplay, resolved, reporter);
  // With --json the record takes the run's reports for the document; otherwise the reporter takes
  // them.
  app::RunListener& listener = form.json ? static_cast<app::RunListener&>(record) : reporter;

  // The document, once the run has ended in whatever way.
  const auto document = [&](int status, const std::string& error, bool interrupted, bool saved_manifest,
                            bool in_input = false) {
    if (!form.json) return;
    // For a replay the third argument is always true; for an extraction it is true only when a
    // container's failure ended the run.
    record.Ended(error, interrupted, in_input || !extraction);
    JsonWriter json;
    json.BeginObject().Field("command", extraction ? "extract" : "replay").PathField("output", folder);
    if (extraction) {
      // When result.log was not saved, an empty path is passed.
      json.PathOrNull("result_log", saved_manifest ? JoinPath(folder, app::kResultLogName) : std::string());
    } else {
      json.Field("dry_run", dry_run);
    }
    record.Write(json);
    json.Field("interrupted", interrupted).Key("error");
    if (error.empty()) {
      json.Null();
    } else {
      json.String(error);
    }
    WriteDocument(json, status, out);
  };

  app::RunContext ctx;
  ctx.output_folder = folder;
  try {
    const auto result = app::ProcessInputs(form.kind, inputs, ctx, listener, options);
    reporter.Clear();
    if (result.interrupted) {
      // For example "Stopped after 2 of 5 containers; " followed by what result.log holds.
      std::string text =
          "Stopped after " + std::to_string(result.done) + " of " + std::to_string(inputs.size()) + " " + unit;
      if (extraction) text += "; " + app::ResultLogAfterEarlyEnd(result);
      if (!extraction && !dry_run) text += "; the container being replayed is as it was";
      Say(text);
      document(InterruptedStatus(stop), "", true, result.saved_manifest);
      // The document and the exit carry the same status.
      return FinishOutput(out, InterruptedStatus(stop));
    }
    // Standard output only reports on the run: when it fails, the run
    // still counts as completed.
    const std::string completed = !extraction             ? "the replay completed"
                                  : result.saved_manifest ? "the extraction completed and result.log was written"
                                                          : "the extraction completed";
    // Failures take precedence: with any failed input the status is kExitPartial, and the refused
    // and warning counts are not said.
    if (result.failed > 0) {
      Say(std::to_string(result.done) + " " + unit + " done, " + std::to_string(result.failed) + " failed");
      document(kExitPartial, "", false, result.saved_manifest);
      return FinishRunOutput(out, kExitPartial, completed);
    }
    if (result.refused > 0)
      Say(std::to_string(result.refused) + (result.refused == 1 ? " item" : " items") + " refused");
    if (result.warnings > 0) Say(std::to_string(result.warnings) + (result.warnings == 1 ? " warning" : " warnings"));
    // For example, 0 failed, 0 refused and 1 warning says "1 warning" and ends with kExitPartial;
    // when all are zero and the reporter did not warn, the status is kExitDone.
    const int status = result.refused > 0 || result.warnings > 0 || reporter.Warned() ? kExitPartial : kExitDone;
    document(status, "", false, result.saved_manifest);
    return FinishRunOutput(out, status, completed);
  } catch (const app::RunFailed& e) {
    // A container failed: the ones before it are in result.log.
    reporter.Clear();
    // Standard output is flushed before the error is said.
    out.Flush();
    Say(e.what());
    Say("Stopped after " + std::to_string(e.result.done) + " of " + std::to_string(inputs.size()) + " " + unit + "; " +
        app::ResultLogAfterEarlyEnd(e.result));
    // in_input is true: this run ended inside a container.
    document(kExitError, e.what(), false, e.result.saved_manifest, true);
    return FinishOutput(out, kExitError);
  } catch (const Error& e) {
    reporter.Clear();
    out.Flush();
    Say(e.what());
    // Any other Error is reported with no result.log.
    document(kExitError, e.what(), false, false);
    return FinishOutput(out, kExitError);
  }
}

void WatchStop(StopSignals* stop, app::RunOptions& options) {
  // Without signals, the options keep their default interrupt and pending values.
  if (stop == nullptr) return;
  options.replay.interrupt = &stop->interrupt;
  options.pending = &stop->pending;
}

}  // namespace

int RunExtract(const ExtractArgs& args, StandardOutput& out, StopSignals* stop) {
  std::vector<std::string> inputs;
  std::string folder;
  try {
    for (const auto& c : args.containers) inputs.push_back(AbsolutePath(c));
    // Before the output folder is created.
    app::CheckNamesForManifest(AbsoluteFolder(args.output_dir), inputs);
    folder = PrepareOutputFolder(args.output_dir, true);
  } catch (const Error& e) {
    return Refuse("extract", e.what(), args.json, out);
  }
  // Checked after the folder exists; --force skips the check.
  if (!args.force && app::HoldsEarlierExtraction(folder)) {
    return Refuse("extract",
                  "The folder " + folder +
                      " already holds result.log from an earlier extraction; item files there may have been edited. "
                      "Use --force to overwrite them.",
                  args.json, out);
  }
  app::RunOptions options;
  options.keep_going = args.keep_going;
  // A jobs value of 0 means one job per hardware thread, and at least 1, because
  // hardware_concurrency may report 0.
  options.jobs = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.item_paths = args.relative ? manifest::ItemPaths::kBareNames : manifest::ItemPaths::kAbsolute;
  WatchStop(stop, options);
  if (!args.only.empty()) {
    std::set<std::uint32_t> ids;
    // The ids are kept in a set, so an id given twice counts once.
    for (const auto& text : args.only) ids.insert(ParseItemId(text).value());
    // Decided on each container's checked scan, before any file is written.
    options.select = [ids](const std::string& path, const container::ContainerScan& scan) {
      return EntriesWithIds(scan, ids, path);
    };
  }
  return Run({app::InputKind::kContainers, args.chatter, args.json}, inputs, folder, options, out, stop);
}

int RunReplay(const ReplayArgs& args, StandardOutput& out, StopSignals* stop) {
  std::vector<std::string> inputs;
  std::string folder;
  try {
    std::vector<std::string> arguments;
    for (const auto& a : args.inputs) arguments.push_back(AbsolutePath(a));
    if (args.lists) {
      // Each project list's lines are inputs, as the window's Add loads them.
      for (const auto& list_path : arguments) {
        LineList list;
        list.LoadFromFile(list_path);
        // A NUL byte in any list refuses the whole command, even when it is in a later list,
        // before any input is processed.
        if (list.NulLine() != 0) {
          throw Error("Project list " + list_path + " holds a NUL byte on line " + std::to_string(list.NulLine()) +
                      "; nothing was replayed");
        }
        // The lines of all the lists are joined in the order the lists were given.
        inputs.insert(inputs.end(), list.Lines().begin(), list.Lines().end());
      }
    } else {
      inputs = arguments;
    }
    // A dry run only checks the folder and does not create it.
    folder = PrepareOutputFolder(args.output_dir, !args.dry_run);
  } catch (const Error& e) {
    return Refuse("replay", e.what(), args.json, out);
  }
  app::RunOptions options;
  options.replay.dry_run = args.dry_run;
  options.replay.backup = args.backup;
  WatchStop(stop, options);
  // The input kind follows --lists: each list's lines become project-list inputs; without --lists
  // the arguments are manifests.
  return Run({args.lists ? app::InputKind::kProjectLists : app::InputKind::kManifests, args.chatter, args.json}, inputs,
             folder, options, out, stop);
}

}  // namespace omf::cli
