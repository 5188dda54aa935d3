#include "app/processing_run.h"

#include <filesystem>
#include <new>

#include "app/leftover_temps.h"
#include "app/parallel_extraction.h"
#include "container/item_naming.h"
#include "manifest/item_lines.h"
#include "manifest/line_safe_name.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"
#include "platform/staged_files.h"

namespace omf::app {
namespace {

// The format name written into the "#Format: " line of an input: a
// container is extracted for a replay in place; a manifest's line is left
// without a name.
std::string_view FormatNameFor(InputKind kind) {
  return kind == InputKind::kContainers ? manifest::FormatName(manifest::kFormatInPlace) : std::string_view{};
}

// What one run shares across its inputs.
struct RunShared {
  explicit RunShared(PendingFiles* pending) : staging(pending) {}
  container::ItemNaming naming;
  container::ReplaySession session;
  InputFiles inputs;
  StagedFiles staging;  // the item files, until result.log names them
};

container::ExtractOptions ExtractOptionsFor(const RunOptions& options, RunShared& shared) {
  container::ExtractOptions extract;
  extract.interrupt = options.replay.interrupt;
  extract.pending = options.pending;
  extract.naming = &shared.naming;
  extract.staging = &shared.staging;
  extract.inputs = &shared.inputs;
  extract.select = options.select;
  return extract;
}

void Dispatch(InputKind kind, const std::string& path, RunContext& ctx, RunListener& listener,
              const RunOptions& options, RunShared& shared, RunResult& result) {
  switch (kind) {
    case InputKind::kContainers: {
      const container::ExtractOptions extract = ExtractOptionsFor(options, shared);
      std::vector<container::ExtractedEntry> entries;
      try {
        const auto r = container::ExtractItems(path, ctx.output_folder, extract, &listener, entries);
        result.files += r.files;
        result.bytes += r.bytes;
      } catch (...) {
        manifest::AppendItemLines(ctx.manifest, entries, options.item_paths);
        throw;
      }
      manifest::AppendItemLines(ctx.manifest, entries, options.item_paths);
      listener.ContainerExtracted(path, entries);
      break;
    }
    case InputKind::kManifests:
    case InputKind::kProjectLists: {
      container::ReplayOptions replay = options.replay;
      replay.session = &shared.session;
      replay.inputs = &shared.inputs;
      const auto r = manifest::InterpretManifest(path, ctx.output_folder, ctx.interpreter, listener, replay);
      result.replaced += r.replaced;
      result.unchanged += r.unchanged;
      result.refused += r.refused;
      result.rebuilt += r.rebuilt;
      result.warnings += r.warnings;
      result.stopped = r.stopped;
      break;
    }
    case InputKind::kNone:
      break;
  }
}

// Rethrows `error`, raised while `path` was processed, as an omf::Error
// that names the input (out of memory and file-system errors included).
[[noreturn]] void RethrowForInput(const std::exception_ptr& error, const std::string& path) {
  try {
    std::rethrow_exception(error);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Error("Not enough memory to process " + path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw Error("Cannot process " + path + ": " + e.code().message());
  } catch (const std::exception& e) {
    throw Error("Cannot process " + path + ": " + e.what());
  } catch (...) {
    throw Error("Cannot process " + path);
  }
}

// Runs one input; every failure leaves as an omf::Error that names it.
void RunInput(InputKind kind, const std::string& path, RunContext& ctx, RunListener& listener,
              const RunOptions& options, RunShared& shared, RunResult& result) {
  try {
    Dispatch(kind, path, ctx, listener, options, shared, result);
  } catch (...) {
    RethrowForInput(std::current_exception(), path);
  }
}

// Several containers by several workers; the manifest, the counts and the
// errors come out as one worker would give them. Without keep_going, the
// error that ends the run goes to `failure`.
void ExtractAllInParallel(const std::vector<std::string>& inputs, const std::vector<std::string>& input_list,
                          RunContext& ctx, RunListener& listener, const RunOptions& options, RunShared& shared,
                          RunResult& result, std::exception_ptr& failure) {
  auto slots = ExtractInParallel(inputs, ctx.output_folder, ExtractOptionsFor(options, shared), shared.naming, listener,
                                 options.jobs, options.keep_going);
  const std::size_t n = inputs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ExtractionSlot& slot = slots[i];
    if (slot.state == ExtractionSlot::State::kNotRun) {
      result.stopped = true;
      break;
    }
    const std::int32_t mark = ctx.manifest.Count();
    ctx.manifest.Add(manifest::DirectiveLine(manifest::kTagFormat, manifest::FormatName(manifest::kFormatInPlace)));
    ctx.manifest.Add(manifest::DirectiveLine(manifest::kTagSource, input_list[i]));
    manifest::AppendItemLines(ctx.manifest, slot.outcomes, options.item_paths);
    if (slot.state == ExtractionSlot::State::kDone) {
      listener.ContainerExtracted(inputs[i], slot.outcomes);
      ++result.done;
      result.files += slot.result.files;
      result.bytes += slot.result.bytes;
    } else {
      try {
        RethrowForInput(slot.error, inputs[i]);
      } catch (const Interrupted&) {
        ctx.manifest.Truncate(mark);
        result.stopped = true;
        result.interrupted = true;
        result.interrupted_input = inputs[i];
        break;
      } catch (const Error& e) {
        ctx.manifest.Truncate(mark);
        if (!options.keep_going) {
          failure = std::current_exception();
          break;
        }
        ++result.failed;
        listener.InputFailed(inputs[i], e.what());
      }
    }
    listener.SetTotalPosition(static_cast<int>(i * 100 / n));
  }
}

// Before the first item file: every container can be opened for reading
// (it exists, is a regular file and may be read), so that a mistyped name,
// or a folder given as a container, ends the run before it writes.
void CheckContainersOpen(const std::vector<std::string>& inputs) {
  for (const auto& path : inputs) {
    try {
      FileStream::Open(path, OpenMode::kReadShared).Close();
    } catch (...) {
      RethrowForInput(std::current_exception(), path);
    }
  }
}

}  // namespace

RunResult ProcessInputs(InputKind kind, const std::vector<std::string>& input_list, RunContext& ctx,
                        RunListener& listener, const RunOptions& options) {
  RunResult result;
  ctx.manifest.Clear();
  const bool writes_manifest = kind == InputKind::kContainers;
  if (writes_manifest) CheckNamesForManifest(ctx.output_folder, input_list);
  RunShared shared(options.pending);
  std::vector<std::string> inputs;
  for (const auto& path : input_list) {
    inputs.push_back(ResolveAgainst(ctx.output_folder, path));
    shared.inputs.Add(inputs.back());
  }
  const std::string result_log = JoinPath(ctx.output_folder, kResultLogName);
  if (writes_manifest && !inputs.empty()) {
    // Refused before any item file is written: an input, or not a file.
    shared.inputs.CheckOutput(result_log);
    CheckReplaceable(result_log);
    // With keep_going a container that cannot be opened fails in its turn.
    if (!options.keep_going) CheckContainersOpen(inputs);
    result.earlier_manifest = PathExists(result_log);
    ClearLeftoverTemps(ctx.output_folder, &listener);
  }

  const std::size_t n = inputs.size();
  listener.SetTotalPosition(0);
  const bool parallel = writes_manifest && options.jobs > 1 && n > 1;
  std::exception_ptr failure;  // the error that ended a container run
  if (parallel) ExtractAllInParallel(inputs, input_list, ctx, listener, options, shared, result, failure);
  for (std::size_t i = 0; i < n && !result.stopped && !parallel; ++i) {
    const std::string& path = inputs[i];
    listener.InputStarted(i, n, path);
    const std::int32_t mark = ctx.manifest.Count();
    ctx.manifest.Add(manifest::DirectiveLine(manifest::kTagFormat, FormatNameFor(kind)));
    ctx.manifest.Add(manifest::DirectiveLine(manifest::kTagSource, input_list[i]));
    try {
      RunInput(kind, path, ctx, listener, options, shared, result);
      ++result.done;
    } catch (const Interrupted&) {
      ctx.manifest.Truncate(mark);
      result.stopped = true;
      result.interrupted = true;
      result.interrupted_input = path;
      break;
    } catch (const Error& e) {
      if (!options.keep_going && !writes_manifest) throw;
      ctx.manifest.Truncate(mark);
      if (!options.keep_going) {
        failure = std::current_exception();
        break;
      }
      ++result.failed;
      listener.InputFailed(path, e.what());
    }
    listener.SetTotalPosition(static_cast<int>(i * 100 / n));
    listener.InputDone(i);
    if (listener.StopRequested()) result.stopped = true;
  }
  if (writes_manifest && !inputs.empty()) {
    // The item files reach the disk, and replace the files of their names,
    // before result.log names them. A run that writes no result.log flushes
    // only where it replaces files.
    const bool names = ctx.manifest.Count() > 0 && !options.replay.dry_run;
    bool committed = false;
    try {
      shared.staging.Commit(names);
      committed = true;
      if (names) {
        ctx.manifest.SaveToFile(result_log);
        result.saved_manifest = true;
      }
    } catch (const Error&) {
      // A container's error is the one to report, and the failure to write
      // result.log shows as "not written"; a flush or a rename that fails
      // ends the run as a container's failure would.
      if (!failure && committed) throw;
      if (!failure) failure = std::current_exception();
    }
    result.replaced_files = shared.staging.Replaced();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Error& e) {
      throw RunFailed(e.what(), result);
    }
  }
  return result;
}

std::string ResultLogAfterEarlyEnd(const RunResult& result) {
  if (result.saved_manifest) return "result.log lists the " + std::to_string(result.done) + " completed";
  const std::string earlier = EarlierResultLog(result);
  return earlier.empty() ? "result.log not written" : "result.log not written: " + earlier;
}

std::string EarlierResultLog(const RunResult& result) {
  if (result.saved_manifest || !result.earlier_manifest) return {};
  if (result.replaced_files == 0) return "the earlier one stays, and the files it names are as they were";
  return "the earlier one stays, but " + std::to_string(result.replaced_files) +
         (result.replaced_files == 1 ? " file" : " files") + " of the folder now hold this run's items";
}

void CheckNamesForManifest(const std::string& output_folder, const std::vector<std::string>& containers) {
  manifest::RequireOneLine("Output folder", output_folder);
  for (const auto& path : containers) manifest::RequireOneLine("Container", path);
}

bool HoldsEarlierExtraction(const std::string& folder) { return PathExists(JoinPath(folder, kResultLogName)); }

}  // namespace omf::app
