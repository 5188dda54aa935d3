// `omf status`: what replaying each manifest would do, entry by entry.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/manifest_status.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "cli/run_record.h"
#include "cli/run_reporter.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace omf::cli {
namespace {

using container::EntryStatus;

// Whether an entry is worth a line without -v: something a user changed,
// or meant to, that goes back or does not.
bool Changed(const container::ItemReport& r) {
  // Entries that go back, or edits passed over, are printed without -v; every other entry needs
  // -v.
  return container::GoesBack(r.status) || container::PassedOverEdit(r.status);
}

const char* RouteName(manifest::ManifestFormat route) {
  return route == manifest::kFormatRebuild ? "rebuild" : "in place";
}

// Unlike the run record, "error" is left out when empty rather than written as null, and entries
// carry no action.
void AppendJson(JsonWriter& json, const app::ManifestStatus& m) {
  json.BeginObject().PathField("manifest", m.manifest);
  if (!m.error.empty()) json.Field("error", m.error);
  json.Key("warnings").BeginArray();
  for (const auto& w : m.warnings) json.String(w);
  json.EndArray();
  json.Key("containers").BeginArray();
  for (const app::ContainerStatus& c : m.containers) {
    json.BeginObject().PathField("path", c.path).Field("route", RouteName(c.route)).Field("ok", c.error.empty());
    if (!c.error.empty()) json.Field("error", c.error);
    json.Key("counts").BeginObject();
    // Walks every status from 0 through kKept, keyed the same way as the replay document's counts.
    for (int s = 0; s <= static_cast<int>(EntryStatus::kKept); ++s) {
      const auto status = static_cast<EntryStatus>(s);
      json.Field(container::StatusKey(status), c.Count(status));
    }
    json.EndObject();
    json.Key("warnings").BeginArray();
    for (const auto& w : c.warnings) json.String(w);
    json.EndArray();
    json.Key("notices").BeginArray();
    for (const auto& n : c.notices) json.String(n);
    json.EndArray();
    json.Key("entries").BeginArray();
    for (const container::ItemReport& r : c.entries) WriteItemReport(json, r, false);
    json.EndArray().EndObject();
  }
  json.EndArray().EndObject();
}

}  // namespace

int RunStatus(const StatusArgs& args, StandardOutput& out, StopSignals* stop) {
  std::vector<std::string> manifests;
  std::string folder;
  try {
    for (const auto& a : args.inputs) {
      const std::string path = AbsolutePath(a);
      // Without lists each argument is a manifest; with lists each is a file naming manifests one
      // per line.
      if (!args.lists) {
        manifests.push_back(path);
        continue;
      }
      LineList list;
      list.LoadFromFile(path);
      // A nonzero NulLine is the line holding a NUL byte, and the whole list is then rejected.
      if (list.NulLine() != 0) {
        throw Error("Project list " + path + " holds a NUL byte on line " + std::to_string(list.NulLine()));
      }
      manifests.insert(manifests.end(), list.Lines().begin(), list.Lines().end());
    }
    // Any failure here ends the command before a manifest is classified, with a failure document
    // in JSON mode.
    folder = AbsoluteFolder(args.output_dir);
  } catch (const Error& e) {
    Say(e.what());
    if (args.json) WriteFailureDocument("status", e.what(), kExitError, out);
    return FinishOutput(out, kExitError);
  }

  bool failed = false;
  bool passed_over = false;
  JsonWriter json;
  json.BeginObject().Field("command", "status").Key("manifests").BeginArray();
  try {
    for (const std::string& manifest : manifests) {
      // The stop flag is passed only when signals are watched; when it is raised, classification
      // can throw Interrupted.
      const app::ManifestStatus m =
          app::ClassifyManifest(ResolveAgainst(folder, manifest), folder, stop ? &stop->interrupt : nullptr);
      // Once set, failure stays set for the rest of the manifests.
      failed = failed || !m.error.empty() ||
               std::any_of(m.containers.begin(), m.containers.end(), [](const auto& c) { return !c.error.empty(); });
      // A manifest in which not every entry goes back makes the run partial.
      passed_over = passed_over || !m.AllGoesBack();
      // JSON mode only collects; warnings, notices and lines are all left to the document.
      if (args.json) {
        AppendJson(json, m);
        continue;
      }
      for (const auto& w : m.warnings) Say(w);
      if (!m.error.empty()) Say(m.error);
      for (const app::ContainerStatus& c : m.containers) {
        for (const auto& n : c.notices) Say(n);
        for (const auto& w : c.warnings) Say(w);
        for (const auto& r : c.entries) {
          if (args.verbose || Changed(r)) out.Write(StatusLine(FileNamePart(c.path), r) + "\n");
        }
        // A container with an error gets "not classified" in place of its summary line.
        if (!c.error.empty()) {
          Say(c.error);
          out.Write(FileNamePart(c.path) + ": not classified\n");
          continue;
        }
        out.Write(FileNamePart(c.path) + " (" + RouteName(c.route) + "): " + app::StatusSummary(c) + "\n");
      }
    }
  } catch (const Interrupted&) {
    // The manifests classified so far, and the stop.
    if (args.json) {
      // The document holds only the manifests finished before the stop, since each is appended
      // after its classification returns.
      json.EndArray().Field("interrupted", true);
      WriteDocument(json, InterruptedStatus(stop), out);
    }
    return FinishOutput(out, InterruptedStatus(stop));
  }
  // Failure outranks partial: any error gives kExitError even when entries were also passed over.
  const int status = failed ? kExitError : passed_over ? kExitPartial : kExitDone;
  if (args.json) {
    json.EndArray().Field("interrupted", false);
    WriteDocument(json, status, out);
  }
  return FinishOutput(out, status);
}

}  // namespace omf::cli
