// `omf cat` and `omf replace`: one item's data to standard output, and one
// item file back into its container in place.
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/item_ids.h"
#include "cli/messages.h"
#include "cli/output_status.h"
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

// Says what the in-place replacement tells, on stderr.
class ReplaceReporter final : public container::ReplayObserver {
 public:
  void Warning(const std::string& message) override { Say(message); }
  void Notice(const std::string& text) override { Say(text); }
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

int RunReplace(const ReplaceArgs& args, StopSignals* stop) {
  try {
    const std::string path = AbsolutePath(args.container);
    const std::string item_file = AbsolutePath(args.file);
    auto file = container::ContainerFile::Open(path, OpenMode::kReadWrite, {Say, stop ? &stop->interrupt : nullptr});
    // The records only, to find the entry; the replacement checks all of
    // the container before it writes.
    const container::ContainerScan scan = container::ScanContainer(file, {.walk_data = false});
    const container::ScannedEntry& e =
        args.by_index ? EntryAtIndex(scan, args.index, path) : FirstEntryWithId(scan, *ParseItemId(args.item_id), path);
    if (e.loc.kind == container::ItemKind::kNoData) throw Error(HasNoData(e, path));
    if (e.loc.kind == container::ItemKind::kPlain) {
      Say(path + ": " + container::DescribeEntry(e.index, e.entry) +
          " has type 2, which is not replaced in place; the container is unchanged");
      Say(RebuildHint(scan, path));
      return kExitPartial;
    }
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
    ReplaceReporter reporter;
    const auto result = container::ReplaceItemsInPlace(file, container::FixedPlan(std::move(plan)), reporter, options);
    if (result.refused > 0) {
      Say("An item of type " + std::to_string(e.loc.type) +
          " cannot grow: in place it keeps the blocks its data has now");
      Say(RebuildHint(scan, path));
      return kExitPartial;
    }
    return kExitDone;
  } catch (const Interrupted&) {
    Say("Stopped; " + args.container + " is as it was");
    return InterruptedStatus(stop);
  } catch (const Error& e) {
    Say(e.what());
    return kExitError;
  }
}

}  // namespace omf::cli
