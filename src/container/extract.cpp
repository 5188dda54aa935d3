#include "container/extract.h"

#include <unistd.h>

#include "container/chain.h"
#include "container/journal.h"
#include "platform/buffered_writer.h"

namespace omf::container {
namespace {

class WriterSink final : public ByteSink {
 public:
  explicit WriterSink(BufferedWriter& writer) : writer_(writer) {}
  void Put(const unsigned char* data, std::size_t n) override { writer_.Append(data, n); }

 private:
  BufferedWriter& writer_;
};

// Copies one item's data run into a new item file; removes the file again
// when the copy fails.
void WriteItemFile(ContainerFile& file, const ItemLocation& loc, const std::string& path, const std::string& what,
                   PendingFiles* pending) {
  FileStream out = FileStream::Create(path);
  PendingFile listed(pending, path);
  try {
    BufferedWriter writer(out);
    WriterSink sink(writer);
    auto cursor = ChainCursor::StartRun(loc.run_start, file.BlockSize());
    ReadChained(file, cursor, loc.data_size, sink, what + ": data");
    writer.Flush();
    out.Close();
  } catch (...) {
    out.Close();
    ::unlink(path.c_str());
    throw;
  }
}

}  // namespace

ExtractResult ExtractItems(const std::string& container_path, const std::string& output_folder,
                           const ExtractOptions& options, ExtractObserver* observer,
                           std::vector<ExtractedEntry>& outcomes) {
  RecoverContainer(container_path, [observer](const std::string& text) {
    if (observer) observer->Notice(text);
  });
  ContainerFile file = ContainerFile::Open(container_path, OpenMode::kReadOnly);
  file.SetInterrupt(options.interrupt);
  ScanOptions check;
  if (observer) check.progress = [observer](std::uint64_t done, std::uint64_t total) { observer->Checking(done, total); };
  const ContainerScan scan = ScanContainer(file, check);
  ItemNaming own_naming;
  const std::vector<std::string> names =
      NameItemFiles(scan, options.naming ? *options.naming : own_naming, options.selected);
  std::vector<std::string> paths(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    paths[i] = JoinPath(output_folder, names[i]);
    if (options.inputs) options.inputs->CheckOutput(paths[i]);
  }
  if (observer) observer->ExtractionStarted(scan.entries.size(), scan.data_bytes);

  ExtractResult result;
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const ScannedEntry& e = scan.entries[i];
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
      if (e.shares_with != kNoEarlierEntry && paths[e.shares_with] == paths[i]) {
        out.outcome = EntryOutcome::kShared;
      } else {
        out.outcome = EntryOutcome::kWritten;
        WriteItemFile(file, e.loc, paths[i], DescribeEntry(e.index, e.entry), options.pending);
        ++result.files;
        result.bytes += e.loc.data_size;
        if (observer) observer->ItemWritten(paths[i], e.loc.data_size);
      }
    }
    outcomes.push_back(std::move(out));
    if (observer) observer->EntryDone();
  }
  return result;
}

}  // namespace omf::container
