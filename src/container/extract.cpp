#include "container/extract.h"

#include <algorithm>

#include "container/chain.h"
#include "container/journal.h"

namespace omf::container {
namespace {

constexpr std::uint32_t kKeptStretches = std::uint32_t{1} << 16;
// What a copy reads at a time: one large page (small enough to stay in the
// processor's cache while it is closed up and written out).
constexpr std::size_t kCopyBufferSize = std::size_t{2} << 20;

// Copies one item's data run into a new item file, a large one in steps
// that the observer hears of; discards the file again when the copy fails.
void WriteItemFile(ContainerFile& file, const ItemLocation& loc, std::span<const ChainStretch> route,
                   std::span<unsigned char> scratch, const std::string& path, const std::string& what,
                   StagedFiles& staging, ExtractObserver* observer) {
  FileStream out = staging.Create(path);
  try {
    auto cursor = ChainCursor::StartRun(loc.run_start, file.BlockSize());
    StretchCursor along{route};
    const std::uint64_t step = observer != nullptr ? kCopyReportStep : loc.data_size;
    for (std::uint64_t done = 0; done < loc.data_size;) {
      const std::uint64_t n = std::min(step, loc.data_size - done);
      if (route.empty()) {
        CopyChained(file, cursor, n, out, what + ": data");
      } else {
        CopyStretched(file, along, n, out, scratch);
      }
      done += n;
      if (done < loc.data_size) observer->ItemCopying(done, loc.data_size);
    }
    staging.Close(out);
  } catch (...) {
    out.Close();
    staging.Discard(path);
    throw;
  }
}

}  // namespace

ContainerExtraction::ContainerExtraction(const std::string& container_path, const ExtractOptions& options,
                                         ExtractObserver* observer)
    : options_(options), observer_(observer) {
  file_.emplace(ContainerFile::Open(container_path, OpenMode::kReadShared,
                                    {[observer](const std::string& text) {
                                       if (observer) observer->Notice(text);
                                     },
                                     options.interrupt}));
  ScanOptions check;
  // The copy then moves each run along the stretches the check found
  // instead of following its links again: about 1 MiB of memory at most.
  check.keep_stretches = kKeptStretches;
  if (observer)
    check.progress = [observer](std::uint64_t done, std::uint64_t total) { observer->Checking(done, total); };
  identity_ = file_->Stream().Identity();
  scan_ = ScanContainer(*file_, check);
  // The pages the check mapped go before the copies map theirs.
  file_->Mapping().Release();
  if (options.select) chosen_ = options.select(container_path, scan_);
}

void ContainerExtraction::Name(ItemNaming& naming) {
  naming_ = &naming;
  names_ = NameItemFiles(scan_, identity_, naming, options_.select ? &chosen_ : options_.selected);
}

ExtractResult ContainerExtraction::Write(const std::string& output_folder, std::vector<ExtractedEntry>& outcomes) {
  if (options_.staging != nullptr) return WriteStaged(output_folder, *options_.staging, outcomes);
  // On an error the files written whole under their own names stay (the
  // staged ones are withdrawn by then).
  StagedFiles own(options_.pending);
  const ExtractResult result = WriteStaged(output_folder, own, outcomes);
  own.Commit();
  return result;
}

ExtractResult ContainerExtraction::WriteStaged(const std::string& output_folder, StagedFiles& staging,
                                               std::vector<ExtractedEntry>& outcomes) {
  ItemNaming& naming = *naming_;
  std::vector<std::string> paths(names_.size());
  std::vector<std::string> to_write;  // names, in entry order
  std::uint64_t bytes_ahead = 0;      // of the files to be written
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].empty()) continue;
    paths[i] = JoinPath(output_folder, names_[i]);
    to_write.push_back(names_[i]);
    const ScannedEntry& e = scan_.entries[i];
    if ((e.shares_with == kNoEarlierEntry || paths[e.shares_with] != paths[i]) &&
        !naming.Written(identity_, e.Record())) {
      bytes_ahead += e.loc.data_size;
    }
  }
  if (options_.inputs) options_.inputs->CheckOutputsIn(output_folder, to_write);
  if (observer_) observer_->ExtractionStarted(scan_.entries.size(), bytes_ahead);

  ExtractResult result;
  const std::size_t first_outcome = outcomes.size();
  try {
    WriteEntries(paths, staging, outcomes, result);
  } catch (...) {
    // The container is left out of the run: the files it would have
    // replaced stay as they were, and a later entry of the same item
    // (the container given again) writes its file anew.
    for (std::size_t k = first_outcome; k < outcomes.size(); ++k) {
      const ExtractedEntry& done = outcomes[k];
      if (done.outcome == EntryOutcome::kWritten && staging.Withdraw(done.path)) {
        naming.ForgetWritten(identity_, scan_.entries[done.index].Record());
      }
    }
    throw;
  }
  return result;
}

void ContainerExtraction::WriteEntries(const std::vector<std::string>& paths, StagedFiles& staging,
                                       std::vector<ExtractedEntry>& outcomes, ExtractResult& result) {
  ContainerFile& file = *file_;
  ItemNaming& naming = *naming_;
  for (std::size_t i = 0; i < scan_.entries.size(); ++i) {
    const ScannedEntry& e = scan_.entries[i];
    file.CheckInterrupt();
    ++result.entries;
    ExtractedEntry out;
    out.index = e.index;
    out.item_id = e.entry.item_id;
    out.item_type = e.loc.type;
    if (e.loc.kind == ItemKind::kNoData) {
      out.outcome = EntryOutcome::kNoData;
    } else if (paths[i].empty()) {
      out.outcome = EntryOutcome::kLeftOut;
    } else {
      out.path = paths[i];
      out.bytes = e.loc.data_size;
      // Written by an earlier entry of the record, in this container or in
      // the same one given earlier in the run.
      if (naming.Written(identity_, e.Record())) {
        out.outcome = EntryOutcome::kShared;
      } else {
        out.outcome = EntryOutcome::kWritten;
        const auto route = scan_.RouteOf(e);
        if (!route.empty() && e.loc.data_size >= kReadThroughAtLeast && copy_buffer_.size() == 0) {
          copy_buffer_ = LargeBuffer(kCopyBufferSize);
        }
        WriteItemFile(file, e.loc, route, copy_buffer_.Span(), paths[i], DescribeEntry(e.index, e.entry), staging,
                      observer_);
        naming.MarkWritten(identity_, e.Record());
        ++result.files;
        result.bytes += e.loc.data_size;
        if (observer_) observer_->ItemWritten(paths[i], e.loc.data_size);
      }
    }
    outcomes.push_back(std::move(out));
    if (observer_) observer_->EntryDone();
  }
}

ExtractResult ExtractItems(const std::string& container_path, const std::string& output_folder,
                           const ExtractOptions& options, ExtractObserver* observer,
                           std::vector<ExtractedEntry>& outcomes) {
  ContainerExtraction extraction(container_path, options, observer);
  ItemNaming own_naming;
  extraction.Name(options.naming ? *options.naming : own_naming);
  return extraction.Write(output_folder, outcomes);
}

}  // namespace omf::container
