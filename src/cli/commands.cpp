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
#include "manifest/line_list.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace omf::cli {

std::string AbsolutePath(const std::string& path) {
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
  return stop != nullptr && stop->signal.load() != 0 ? stop->ExitStatus() : kExitInterrupted;
}

namespace {

// Creates the output folder (not for a dry run) and returns its absolute
// form; says why and returns "" on failure.
std::string PrepareOutputFolder(const std::string& dir, bool create) {
  std::string folder = AbsoluteFolder(dir);
  if (!create) {
    // A dry run creates nothing, but refuses what the real run could not create.
    const EntryKind kind = EntryKindOf(folder);
    if (kind == EntryKind::kRegularFile || kind == EntryKind::kOther) {
      Say("Cannot create directory " + folder + ": " + SystemReason(ENOTDIR));
      return "";
    }
    return folder;
  }
  if (std::string reason; !CreateFolders(folder, reason)) {
    Say("Cannot create directory " + folder + ": " + reason);
    return "";
  }
  return folder;
}

// Runs the inputs and maps the outcome to an exit status.
int Run(manifest::FormatCode mode, const std::vector<std::string>& inputs, const std::string& folder,
        const app::RunOptions& options, Chatter chatter, StandardOutput& out, const StopSignals* stop) {
  const bool extraction = mode == manifest::kFormatInPlace;
  const char* unit = extraction ? "containers" : "manifests";
  RunReporter reporter(out, chatter, StderrIsTerminal(), options.replay.dry_run);
  app::RunContext ctx;
  ctx.output_folder = folder;
  try {
    const auto result = app::ProcessInputs(mode, inputs, ctx, reporter, options);
    reporter.Clear();
    if (result.interrupted) {
      std::string text =
          "Stopped after " + std::to_string(result.done) + " of " + std::to_string(inputs.size()) + " " + unit;
      if (extraction) text += "; " + app::ResultLogAfterEarlyEnd(result);
      if (!extraction && !options.replay.dry_run) text += "; the container being replayed is as it was";
      Say(text);
      return FinishOutput(out, InterruptedStatus(stop));
    }
    // Standard output only reports on the run: when it fails, the run
    // still counts as completed.
    const std::string completed = !extraction             ? "the replay completed"
                                  : result.saved_manifest ? "the extraction completed and result.log was written"
                                                          : "the extraction completed";
    if (result.failed > 0) {
      Say(std::to_string(result.done) + " " + unit + " done, " + std::to_string(result.failed) + " failed");
      return FinishRunOutput(out, kExitPartial, completed);
    }
    if (result.refused > 0)
      Say(std::to_string(result.refused) + (result.refused == 1 ? " item" : " items") + " refused");
    if (result.warnings > 0) Say(std::to_string(result.warnings) + (result.warnings == 1 ? " warning" : " warnings"));
    return FinishRunOutput(out, result.refused > 0 || result.warnings > 0 ? kExitPartial : kExitDone, completed);
  } catch (const app::RunFailed& e) {
    // A container failed: the ones before it are in result.log.
    reporter.Clear();
    out.Flush();
    Say(e.what());
    Say("Stopped after " + std::to_string(e.result.done) + " of " + std::to_string(inputs.size()) + " " + unit + "; " +
        app::ResultLogAfterEarlyEnd(e.result));
    return FinishOutput(out, kExitError);
  } catch (const Error& e) {
    reporter.Clear();
    out.Flush();
    Say(e.what());
    return FinishOutput(out, kExitError);
  }
}

void WatchStop(StopSignals* stop, app::RunOptions& options) {
  if (stop == nullptr) return;
  options.replay.interrupt = &stop->interrupt;
  options.pending = &stop->pending;
}

}  // namespace

int RunExtract(const ExtractArgs& args, StandardOutput& out, StopSignals* stop) {
  std::vector<std::string> inputs;
  for (const auto& c : args.containers) inputs.push_back(AbsolutePath(c));
  try {
    // Before the output folder is created.
    app::CheckNamesForManifest(AbsoluteFolder(args.output_dir), inputs);
  } catch (const Error& e) {
    Say(e.what());
    return kExitError;
  }
  const std::string folder = PrepareOutputFolder(args.output_dir, true);
  if (folder.empty()) return kExitError;
  if (!args.force && app::HoldsEarlierExtraction(folder)) {
    Say("The folder " + folder +
        " already holds result.log from an earlier extraction; item files there may have been edited. Use "
        "--force to overwrite them.");
    return kExitError;
  }
  app::RunOptions options;
  options.keep_going = args.keep_going;
  options.jobs = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  WatchStop(stop, options);
  if (!args.only.empty()) {
    std::set<std::uint32_t> ids;
    for (const auto& text : args.only) ids.insert(ParseItemId(text).value());
    // Decided on each container's checked scan, before any file is written.
    options.select = [ids](const std::string& path, const container::ContainerScan& scan) {
      return EntriesWithIds(scan, ids, path);
    };
  }
  return Run(manifest::kFormatInPlace, inputs, folder, options, args.chatter, out, stop);
}

int RunReplay(const ReplayArgs& args, StandardOutput& out, StopSignals* stop) {
  std::vector<std::string> inputs;
  std::vector<std::string> arguments;
  for (const auto& a : args.inputs) arguments.push_back(AbsolutePath(a));
  if (args.lists) {
    // Each project list's lines are inputs, as the window's Add loads them.
    for (const auto& list_path : arguments) {
      LineList list;
      try {
        list.LoadFromFile(list_path);
      } catch (const Error& e) {
        Say(e.what());
        return kExitError;
      }
      if (list.NulLine() != 0) {
        Say("Project list " + list_path + " holds a NUL byte on line " + std::to_string(list.NulLine()) +
            "; nothing was replayed");
        return kExitError;
      }
      inputs.insert(inputs.end(), list.Lines().begin(), list.Lines().end());
    }
  } else {
    inputs = arguments;
  }
  const std::string folder = PrepareOutputFolder(args.output_dir, !args.dry_run);
  if (folder.empty()) return kExitError;
  app::RunOptions options;
  options.replay.dry_run = args.dry_run;
  options.replay.backup = args.backup;
  WatchStop(stop, options);
  return Run(args.lists ? manifest::kFormatProjectList : manifest::kFormatLogFile, inputs, folder, options,
             args.chatter, out, stop);
}

}  // namespace omf::cli
