#include "cli/commands.h"

#include <cstdio>

#include "app/processing_run.h"
#include "cli/exit_codes.h"
#include "cli/run_reporter.h"
#include "container/container_file.h"
#include "container/item_file_name.h"
#include "container/item_naming.h"
#include "container/journal.h"
#include "container/verify.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/line_list.h"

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

namespace {

// Creates the output folder (not for a dry run) and returns its absolute
// form; prints the error and returns "" on failure.
std::string PrepareOutputFolder(const std::string& dir, bool create) {
  const std::string folder = AbsoluteFolder(dir);
  if (!create) return folder;
  if (std::string reason; !CreateFolders(folder, reason)) {
    std::fprintf(stderr, "Cannot create directory %s: %s\n", folder.c_str(), reason.c_str());
    return "";
  }
  return folder;
}

void PrintNotice(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Runs the inputs and maps the outcome to an exit status.
int Run(manifest::FormatCode mode, const std::vector<std::string>& inputs, const std::string& folder,
        const app::RunOptions& options, bool report_items, const StopSignals* stop) {
  const bool extraction = mode == manifest::kFormatInPlace;
  const char* unit = extraction ? "containers" : "manifests";
  RunReporter reporter(StderrIsTerminal(), report_items);
  app::RunContext ctx;
  ctx.output_folder = folder;
  try {
    const auto result = app::ProcessInputs(mode, inputs, ctx, reporter, options);
    reporter.Clear();
    if (result.interrupted) {
      std::string text = "Stopped after " + std::to_string(result.done) + " of " + std::to_string(inputs.size()) +
                         " " + unit;
      if (extraction) text += result.saved_manifest ? "; result.log written" : "; result.log not written";
      if (!extraction && !options.replay.dry_run) text += "; the container being replayed is as it was";
      PrintNotice(text);
      return stop != nullptr && stop->signal.load() != 0 ? stop->ExitStatus() : kExitInterrupted;
    }
    if (result.failed > 0) {
      std::fprintf(stderr, "%zu %s done, %zu failed\n", result.done, unit, result.failed);
      return kExitPartial;
    }
    if (result.refused > 0 || result.warnings > 0) {
      if (result.refused > 0) std::fprintf(stderr, "%u items refused\n", result.refused);
      if (result.warnings > 0) std::fprintf(stderr, "%u warnings\n", result.warnings);
      return kExitPartial;
    }
    return kExitDone;
  } catch (const Error& e) {
    reporter.Clear();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return kExitError;
  }
}

}  // namespace

int RunExtract(const ExtractArgs& args, StopSignals* stop) {
  std::vector<std::string> inputs;
  for (const auto& c : args.containers) inputs.push_back(AbsolutePath(c));
  const std::string folder = PrepareOutputFolder(args.output_dir, true);
  if (folder.empty()) return kExitError;
  if (!args.force && app::HoldsEarlierExtraction(folder)) {
    std::fprintf(stderr,
                 "The folder %s already holds result.log from an earlier extraction; item files there may have "
                 "been edited. Use --force to overwrite them.\n",
                 folder.c_str());
    return kExitError;
  }
  app::RunOptions options;
  options.keep_going = args.keep_going;
  if (stop) {
    options.replay.interrupt = &stop->interrupt;
    options.pending = &stop->pending;
  }
  return Run(manifest::kFormatInPlace, inputs, folder, options, false, stop);
}

int RunReplay(const ReplayArgs& args, StopSignals* stop) {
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
        std::fprintf(stderr, "%s\n", e.what());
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
  if (stop) {
    options.replay.interrupt = &stop->interrupt;
    options.pending = &stop->pending;
  }
  return Run(args.lists ? manifest::kFormatProjectList : manifest::kFormatLogFile, inputs, folder, options,
             args.dry_run, stop);
}

namespace {

void PrintRow(const container::ScannedEntry& e, const std::string& file, bool json, bool first) {
  const bool has_data = e.loc.kind != container::ItemKind::kNoData;
  if (json) {
    std::printf("%s{\"index\":%u,\"id\":%u,\"type\":%u,", first ? "" : ",\n", e.index, e.entry.item_id, e.loc.type);
    if (has_data) {
      std::printf("\"size\":%u,\"file\":\"%s\"}", e.loc.data_size, file.c_str());
    } else {
      std::printf("\"size\":null,\"file\":null}");
    }
    return;
  }
  const std::string size = has_data ? std::to_string(e.loc.data_size) : "-";
  std::printf("%6u  %8s  %5u  %12s  %s\n", e.index, container::ItemIdHex(e.entry.item_id).c_str(), e.loc.type,
              size.c_str(), has_data ? file.c_str() : "NULL");
}

}  // namespace

int RunList(const std::string& path, bool json) {
  try {
    container::RecoverContainer(path, PrintNotice);
    auto file = container::ContainerFile::Open(path, OpenMode::kReadOnly);
    // The names extraction of this container alone would give.
    const container::ContainerScan scan = container::ScanContainer(file, {.walk_data = false});
    container::ItemNaming naming;
    const std::vector<std::string> names = container::NameItemFiles(scan, naming);
    if (json) std::printf("[");
    for (std::size_t i = 0; i < scan.entries.size(); ++i) PrintRow(scan.entries[i], names[i], json, i == 0);
    if (json) std::printf("]\n");
    return kExitDone;
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return kExitError;
  }
}

int RunCheck(const std::string& path, StopSignals* stop) {
  try {
    container::RecoverContainer(path, PrintNotice);
    auto file = container::ContainerFile::Open(path, OpenMode::kReadOnly);
    if (stop) file.SetInterrupt(&stop->interrupt);
    const auto s = container::VerifyContainer(file, /*include_aux=*/true);
    std::printf("%s: OK, block size %u, %llu blocks, %llu entries, %llu items with data, "
                "%llu data bytes\n",
                path.c_str(), file.BlockSize(), static_cast<unsigned long long>(file.BlockCount()),
                static_cast<unsigned long long>(s.entries),
                static_cast<unsigned long long>(s.data_items),
                static_cast<unsigned long long>(s.data_bytes));
    return kExitDone;
  } catch (const Interrupted&) {
    std::fprintf(stderr, "Stopped while checking %s\n", path.c_str());
    return stop != nullptr && stop->signal.load() != 0 ? stop->ExitStatus() : kExitInterrupted;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitError;
  }
}

}  // namespace omf::cli
