#include "manifest/interpreter.h"

#include <filesystem>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/journal.h"
#include "container/rebuild.h"
#include "container/replace_in_place.h"
#include "manifest/directive.h"
#include "manifest/item_plan.h"
#include "platform/byte_size.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/paths.h"

namespace omf::manifest {
namespace {

bool IsReplayRoute(ManifestFormat code) { return code == kFormatInPlace || code == kFormatRebuild; }

std::string Items(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

// "scene.omf: 12 items replaced in place, 3 unchanged, 1 refused"
std::string InPlaceSummary(const std::string& path, const container::InPlaceResult& r, bool dry_run) {
  return FileNamePart(path) + ": " + Items(r.replaced) + (dry_run ? " would be" : "") + " replaced in place" +
         (r.unchanged > 0 ? ", " + std::to_string(r.unchanged) + " unchanged" : "") +
         (r.refused > 0 ? ", " + std::to_string(r.refused) + " refused" : "");
}

// "scene.omf rebuilt into /out: 40 items, 12.3 MiB"
std::string RebuildSummary(const std::string& path, const std::string& target, const container::RebuildResult& r,
                           bool dry_run) {
  std::string line = FileNamePart(path) + (dry_run ? " would be rebuilt into " : " rebuilt into ") +
                     FolderPart(target) + ": " + Items(std::uint64_t{r.from_file} + r.kept);
  std::error_code ec;
  const auto size = dry_run ? 0 : std::filesystem::file_size(target, ec);
  if (!dry_run && !ec) line += ", " + FormatByteSize(size);
  return line;
}

// Hands the item lines after "#Source:" (line i) to the route's handler;
// returns the index of the first line after them.
std::int32_t ReplaySource(const std::string& path, std::int32_t i, const std::string& output_folder,
                          const std::string& manifest, InterpreterState& state, InterpreterHost& host,
                          const container::ReplayOptions& options, InterpretResult& result) {
  // Opened for reading and writing whatever the route, by a dry run too:
  // a container that cannot be written stops the run even where no
  // handler would write. A status (which classifies) only reads, shared
  // with other readers. An unfinished replay is rolled back first; a dry
  // run and a status only check its journal and read the container as the
  // rollback will leave it.
  // Its notices are told once the container's part of the run begins.
  std::vector<std::string> notices;
  FileStream stream = container::OpenRecovered(
      path, options.classify ? OpenMode::kReadShared : OpenMode::kReadWrite,
      {[&notices](const std::string& text) { notices.push_back(text); }, options.interrupt, options.dry_run});
  state.source_path = path;
  host.SetCurrentMessage("Processing " + FileNamePart(path) + "...");
  if (!IsReplayRoute(state.format)) {
    for (const std::string& text : notices) host.Notice(text);
    host.Warning("Source container " + path +
                 " is passed over: the format in force is not OMF or EOMF, and its lines are read as ordinary lines");
    ++result.warnings;
    return i + 1;
  }

  host.SourceStarted(path, state.format);
  for (const std::string& text : notices) host.Notice(text);
  auto file = container::ContainerFile::Adopt(std::move(stream));
  ++result.sources;
  ItemLinesSource item_lines;
  item_lines.lines = &state.script_lines;
  item_lines.first_line = i + 1;
  item_lines.route = state.format;
  item_lines.output_folder = output_folder;
  item_lines.manifest = manifest;
  item_lines.container = path;
  std::int32_t consumed = 0;
  // Item files missing where the lines lead, found beside the manifest.
  ItemFilesBeside beside;
  const container::PlanSource plan = [&beside, &manifest,
                                      lines = PlanFromItemLines(item_lines, &consumed)](const auto& entries) {
    container::Plan p = lines(entries);
    beside = FindItemFilesBeside(p, manifest);
    return p;
  };
  try {
    if (state.format == kFormatInPlace) {
      const auto r = container::ReplaceItemsInPlace(file, plan, host, options);
      result.replaced += r.replaced;
      result.unchanged += r.unchanged;
      result.refused += r.refused;
      result.warnings += r.warnings + r.missing;
      if (beside.Found()) host.Warning(beside.advice);
      host.SourceDone(path, InPlaceSummary(path, r, options.dry_run));
      return i + 1 + consumed;
    }
    const std::string target = JoinPath(output_folder, FileNamePart(path));
    const auto r = container::RebuildContainer(file, target, plan, host, options);
    ++result.rebuilt;
    result.warnings += r.missing;
    if (beside.Found()) host.Warning(beside.advice);
    host.SourceDone(path, RebuildSummary(path, target, r, options.dry_run));
    return i + 1 + consumed;
  } catch (const Error& e) {
    // The replay stopped at a missing item file ("Cannot open file"): the
    // error says where the files are.
    const std::string text = e.what();
    if (!beside.Found() || text.find(beside.missing) == std::string::npos) throw;
    throw Error(text + ". " + beside.advice);
  }
}

}  // namespace

InterpretResult InterpretManifest(const std::string& path, const std::string& output_folder, InterpreterState& state,
                                  InterpreterHost& host, const container::ReplayOptions& options) {
  InterpretResult result;
  LineList& lines = state.script_lines;
  lines.Clear();
  lines.LoadFromFile(path);
  if (const std::int32_t nul = lines.NulLine(); nul != 0) {
    // Its text was cut there: the lines after it would be passed over.
    lines.Clear();
    throw Error("Manifest " + path + " holds a NUL byte on line " + std::to_string(nul) +
                "; nothing in it was replayed");
  }
  const std::string message = "Processing " + FileNamePart(path) + "...";
  host.SetCurrentMessage(message);
  host.SetTotalPosition(0);
  state.format = kFormatUnknown;

  // Item files and rebuilt containers go to the output folder, relative
  // paths are taken from there, and no output may replace a container
  // this manifest names.
  container::ReplayOptions replay = options;
  InputFiles inputs = options.inputs ? *options.inputs : InputFiles{};
  inputs.Add(path);
  bool names_a_source = false;
  for (const auto& line : lines.Lines()) {
    if (DirectiveOf(line) != Directive::kSource) continue;
    names_a_source = true;
    inputs.Add(ResolveAgainst(output_folder, std::string(ArgumentOf(line, Directive::kSource))));
  }
  replay.inputs = &inputs;
  if (!names_a_source) {
    host.Warning("Manifest " + path + " holds no #Source: line; nothing in it was replayed");
    ++result.warnings;
  }

  std::int32_t i = 0;
  while (i < lines.Count()) {
    CheckInterrupt(options.interrupt);
    host.SetCurrentMessage(message);
    const std::int64_t last = lines.Count() - 1;
    host.SetTotalPosition(last > 0 ? static_cast<int>(std::int64_t{i} * 100 / last) : 100);

    std::int32_t next = i + 1;
    const Directive directive = DirectiveOf(lines.Get(i));
    bool replayed = false;
    if (directive != Directive::kNone) {
      lines.Set(i, std::string(ArgumentOf(lines.Get(i), directive)));
      const std::string& argument = lines.Get(i);
      if (directive == Directive::kFormat) {
        state.format = LookupFormat(argument);
      } else if (directive == Directive::kSource) {
        const std::string source = ResolveAgainst(output_folder, argument);
        if (PathExists(source)) {
          next = ReplaySource(source, i, output_folder, path, state, host, replay, result);
          replayed = IsReplayRoute(state.format);
        } else {
          host.Warning("Source container " + source + " does not exist; its item lines are passed over");
          ++result.warnings;
        }
      }
    }
    host.LineDone();
    i = next;
    if (replayed && host.StopRequested()) {
      result.stopped = true;
      break;
    }
  }
  return result;
}

}  // namespace omf::manifest
