// `omf undo`: the last in-place replay of a container taken back, its undo
// record forgotten, or the newest backup put in its place.
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "container/backup.h"
#include "container/undo_record.h"
#include "platform/error.h"
#include "platform/replacing_file.h"

namespace omf::cli {
namespace {

const char* ActionName(const UndoArgs& args) {
  return args.forget ? "forget" : args.from_backup ? "from-backup" : "undo";
}

// What one run found and did, for the line on stdout and the JSON.
struct UndoOutcome {
  std::string path;
  std::string error;
  bool refused = false;  // the container does not fit (no record, changed since, no backup)
  std::string record;    // undo, forget
  bool removed = false;  // forget: there was a record
  std::uint64_t ranges = 0;
  std::uint64_t bytes = 0;
  std::string backup;  // from-backup
};

std::string Report(const UndoArgs& args, const UndoOutcome& o) {
  const std::string would = args.dry_run ? "Would " : "";
  if (args.forget) {
    if (!o.removed) return o.path + " has no undo record";
    return args.dry_run ? "Would remove the undo record " + o.record : "Removed the undo record " + o.record;
  }
  if (args.from_backup) {
    return (args.dry_run ? "Would restore " : "Restored ") + o.path + " from the backup " + o.backup;
  }
  return (args.dry_run ? "Would take back the last replay of " : "Took back the last replay of ") + o.path + ": " +
         std::to_string(o.bytes) + (o.bytes == 1 ? " byte" : " bytes") + " in " + std::to_string(o.ranges) +
         (o.ranges == 1 ? " range" : " ranges");
}

void Run(const UndoArgs& args, UndoOutcome& o, StopSignals* stop) {
  o.path = AbsolutePath(args.container);
  const InterruptFlag* interrupt = stop ? &stop->interrupt : nullptr;
  // Notices (an unfinished replay rolled back first) go to stderr.
  const auto notice = [](const std::string& text) { Say(text); };
  if (args.forget) {
    o.record = container::UndoRecordPath(o.path);
    if (args.dry_run) {
      o.removed = container::HasUndoRecord(o.path);
      // The run removes it from its folder: checked as far as that can be
      // without removing it.
      if (o.removed) CheckReplaceable(o.record);
    } else {
      o.removed = container::ForgetUndo(o.path);
    }
    return;
  }
  if (args.from_backup) {
    const std::optional<std::string> backup = container::NewestBackupPath(o.path);
    if (!backup) {
      o.refused = true;
      throw Error("Cannot restore " + o.path + " from a backup: it has none (" + o.path + ".bak, " + o.path +
                  ".bak.1, ...)");
    }
    o.backup = *backup;
    container::RestoreBackup(o.path, o.backup, {args.dry_run, interrupt, notice});
    return;
  }
  o.record = container::UndoRecordPath(o.path);
  try {
    const container::UndoResult result = container::UndoLastReplay(o.path, {args.dry_run, interrupt, notice});
    o.ranges = result.ranges;
    o.bytes = result.bytes;
  } catch (const container::UndoRefused&) {
    o.refused = true;
    throw;
  }
}

void WriteJson(StandardOutput& out, const UndoArgs& args, const UndoOutcome& o, int status) {
  JsonWriter json;
  json.BeginObject()
      .Field("command", "undo")
      .Field("action", ActionName(args))
      .Field("dry_run", args.dry_run)
      .PathField("path", o.path)
      .Field("ok", o.error.empty())
      .Key("error");
  if (o.error.empty()) {
    json.Null();
  } else {
    json.String(o.error);
  }
  json.Field("refused", o.refused);
  if (args.from_backup) {
    json.PathOrNull("backup", o.backup);
  } else {
    json.PathField("record", o.record);
  }
  if (args.forget) json.Field("removed", o.removed);
  if (!args.forget && !args.from_backup) json.Field("ranges", o.ranges).Field("bytes", o.bytes);
  json.Field("exit", static_cast<std::uint64_t>(status)).EndObject();
  out.Write(json.Text() + "\n");
}

}  // namespace

int RunUndo(const UndoArgs& args, StandardOutput& out, StopSignals* stop) {
  UndoOutcome outcome;
  int status = kExitDone;
  try {
    Run(args, outcome, stop);
  } catch (const Interrupted&) {
    outcome.error = "Stopped; " + (outcome.path.empty() ? args.container : outcome.path) + " is as it was";
    status = InterruptedStatus(stop);
  } catch (const Error& e) {
    outcome.error = e.what();
    status = kExitError;
  }
  if (!outcome.error.empty()) Say(outcome.error);
  if (args.json) {
    WriteJson(out, args, outcome, status);
  } else if (status == kExitDone) {
    out.Write(Report(args, outcome) + "\n");
  }
  return FinishOutput(out, status);
}

}  // namespace omf::cli
