// `omf cat` and `omf replace`: one item's data to standard output, and one
// item file back into its container in place.
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/item_ids.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "cli/run_record.h"
#include "container/chain.h"
#include "container/container_file.h"
#include "container/item_road.h"
#include "container/journal.h"
#include "container/replace_in_place.h"
#include "container/verify.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace omf::cli {
namespace {

// Raised when standard output takes no more bytes.
struct OutputEnded {};

class OutputSink final : public container::ByteSink {
 public:
  explicit OutputSink(StandardOutput& out) : out_(out) {}
  void Put(const unsigned char* data, std::size_t n) override {
    if (!out_.Write(data, n)) throw OutputEnded{};
  }

 private:
  StandardOutput& out_;
};

// Where an item that cannot go back in place may go instead: a rebuild
// takes containers whose items are all of type 2.
std::string RebuildHint(const container::ContainerScan& scan, const std::string& container) {
  for (const auto& e : scan.entries) {
    if (e.loc.kind != container::ItemKind::kPlain) {
      return "A rebuild (omf replay with #Format: EOMF) cannot take it either: it takes only containers whose "
             "items are all of type 2, and " +
             container + " holds items of type " + std::to_string(e.loc.type);
    }
  }
  return "Items of type 2 go back by a rebuild, which lets items change length: extract the container and run "
         "omf replay on a result.log whose format line reads #Format: EOMF";
}

// Says what the in-place replacement tells, on stderr, and keeps it for
// the JSON document with the chosen entry's report.
class ReplaceReporter final : public container::ReplayObserver {
 public:
  void Warning(const std::string& message) override {
    warned = true;
    Tell(message);
  }
  void Notice(const std::string& text) override { Tell(text); }
  void Item(const container::ItemReport& report) override {
    if (report.index == index) this->report = report;
  }

  void Tell(const std::string& text) {
    Say(text);
    messages.push_back(text);
  }

  std::uint32_t index = 0;  // the chosen entry
  std::optional<container::ItemReport> report;
  std::vector<std::string> messages;
  bool warned = false;  // the replacement stands, with something the user must know
};

}  // namespace

int RunCat(const CatArgs& args, StandardOutput& out, StopSignals* stop) {
  const std::string& path = args.container;
  SetBinaryStdout();  // item data, byte for byte
  try {
    auto file = container::ContainerFile::Open(path, OpenMode::kReadShared, {Say, stop ? &stop->interrupt : nullptr});
    // The whole container is checked before the first byte goes out.
    const container::ContainerScan scan = container::ScanContainer(file);
    const container::ScannedEntry& e =
        args.by_index ? EntryAtIndex(scan, args.index, path) : FirstEntryWithId(scan, *ParseItemId(args.item_id), path);
    if (e.loc.kind == container::ItemKind::kNoData) throw Error(HasNoData(e, path));
    OutputSink sink(out);
    auto cursor = container::ChainCursor::StartRun(e.loc.run_start, file.BlockSize());
    container::ReadChained(file, cursor, e.loc.data_size, sink, container::DescribeEntry(e.index, e.entry) + ": data");
  } catch (const OutputEnded&) {
    // Finish tells a reader that has gone (quiet) from a failed write; a
    // write that a stop request cut short ends as the stop does.
    if (stop != nullptr && stop->interrupt.Raised()) return FinishOutput(out, InterruptedStatus(stop));
  } catch (const Interrupted&) {
    return FinishOutput(out, InterruptedStatus(stop));
  } catch (const Error& e) {
    out.Flush();
    Say(e.what());
    return FinishOutput(out, kExitError);
  }
  return FinishOutput(out, kExitDone);
}

int RunReplace(const ReplaceArgs& args, StandardOutput& out, StopSignals* stop) {
  ReplaceReporter reporter;
  std::string path = args.container;
  std::string error;
  int status = kExitDone;
  bool interrupted = false;
  try {
    path = AbsolutePath(args.container);
    const std::string item_file = AbsolutePath(args.file);
    auto file = container::ContainerFile::Open(path, OpenMode::kReadWrite, {Say, stop ? &stop->interrupt : nullptr});
    // The records only, to find the entry; the replacement checks all of
    // the container before it writes.
    const container::ContainerScan scan = container::ScanContainer(file, {.walk_data = false});
    const container::ScannedEntry& e =
        args.by_index ? EntryAtIndex(scan, args.index, path) : FirstEntryWithId(scan, *ParseItemId(args.item_id), path);
    if (e.loc.kind == container::ItemKind::kNoData) throw Error(HasNoData(e, path));
    reporter.index = e.index;
    if (e.loc.kind == container::ItemKind::kPlain) {
      container::ItemReport report;
      report.index = e.index;
      report.item_id = e.entry.item_id;
      report.item_type = e.loc.type;
      report.action = container::ItemAction::kPassedOver;
      report.status = container::EntryStatus::kPlainNeedsRebuild;
      report.file = item_file;
      report.old_size = report.new_size = e.loc.data_size;
      reporter.report = report;
      reporter.Tell(path + ": " + container::DescribeEntry(e.index, e.entry) +
                    " has type 2, which is not replaced in place; the container is unchanged");
      reporter.Tell(RebuildHint(scan, path));
      status = kExitPartial;
    } else {
      // Every other entry keeps its item.
      container::Plan plan(scan.entries.size());
      plan[e.index] = container::EntryPlan::File(item_file);
      InputFiles inputs;
      inputs.Add(path);
      inputs.Add(item_file);
      container::ReplayOptions options;
      options.backup = args.backup;
      options.interrupt = stop ? &stop->interrupt : nullptr;
      options.inputs = &inputs;
      const auto result =
          container::ReplaceItemsInPlace(file, container::FixedPlan(std::move(plan)), reporter, options);
      if (result.refused > 0) {
        reporter.Tell("An item of type " + std::to_string(e.loc.type) +
                      " cannot grow: in place it keeps the blocks its data has now");
        reporter.Tell(RebuildHint(scan, path));
        status = kExitPartial;
      } else if (reporter.warned) {
        status = kExitPartial;  // replaced, but without an undo record
      }
    }
  } catch (const Interrupted&) {
    error = "Stopped; " + args.container + " is as it was";
    status = InterruptedStatus(stop);
    interrupted = true;
  } catch (const Error& e) {
    error = e.what();
    status = kExitError;
  }
  if (!error.empty()) Say(error);
  if (!args.json) return status;
  JsonWriter json;
  json.BeginObject().Field("command", "replace").Key("containers").BeginArray();
  json.BeginObject().PathField("path", path).Field("ok", error.empty()).Key("error");
  if (error.empty()) {
    json.Null();
  } else {
    json.String(error);
  }
  json.Key("messages").BeginArray();
  for (const auto& m : reporter.messages) json.String(m);
  json.EndArray().Key("entries").BeginArray();
  if (reporter.report) WriteItemReport(json, *reporter.report);
  json.EndArray().EndObject().EndArray().Field("interrupted", interrupted);
  WriteDocument(json, status, out);
  return FinishOutput(out, status);
}

}  // namespace omf::cli
