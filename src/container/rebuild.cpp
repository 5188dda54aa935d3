#include "container/rebuild.h"

#include <array>
#include <optional>
#include <vector>

#include "container/block_writer.h"
#include "container/chain.h"
#include "container/item_file_name.h"
#include "container/item_road.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"

namespace omf::container {
namespace {

constexpr std::int32_t kItemHead = kPlainRecordSize + kPlainDataHeadSize;                         // 36
constexpr std::size_t kRootPosInGroup = ItemHeader::kEncodedSize + DescriptorBody::kEncodedSize;  // 20
constexpr std::size_t kRootGroupSize = kRootPosInGroup + RootRecord::kEncodedSize;                // 52
constexpr unsigned char kReplacedByte = 0xD0;
constexpr unsigned char kReplacement = 0x50;

std::uint32_t Stored(std::uint64_t stored_offset) {
  if (stored_offset > 0xFFFFFFFFu) {
    throw Error("The rebuilt container would pass the 4 GiB that its 32-bit offsets can address");
  }
  return static_cast<std::uint32_t>(stored_offset);
}

class WriterSink final : public ByteSink {
 public:
  explicit WriterSink(BlockWriter& writer) : writer_(writer) {}
  void Put(const unsigned char* data, std::size_t n) override { writer_.Put(data, n); }

 private:
  BlockWriter& writer_;
};

// The new data an item file gives: its length once stored.
std::uint64_t StoredLength(FileStream& item) {
  const std::uint64_t size = item.Size();
  if (size == 0) return 1;
  unsigned char last = 0;
  if (item.ReadAt(size - 1, &last, 1) != 1) throw StreamReadError(item.Path());
  return last != 0 ? size + 1 : size;
}

// Streams an item file into the writer (none: only reads it): 0xD0 stored
// as 0x50, a closing 0 byte where the file does not end in one. Returns how
// many bytes of value 0xD0 it held.
std::uint64_t PutItemFile(FileStream& item, std::uint64_t stored_length, BlockWriter* writer,
                          std::vector<unsigned char>& buf, const ContainerFile& source) {
  std::uint64_t left = item.Size();
  const bool add_zero = stored_length != left;
  std::uint64_t replaced = 0;
  item.Seek(0);
  while (left > 0) {
    source.CheckInterrupt();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    item.ReadExact(buf.data(), want);
    // Every byte is stored back, changed or not: a conditional store keeps
    // the compiler from vectorising the loop, which then costs more than
    // the reads and writes of the item data together.
    std::size_t in_piece = 0;
    for (std::size_t i = 0; i < want; ++i) {
      const unsigned char c = buf[i];
      in_piece += c == kReplacedByte ? 1 : 0;
      buf[i] = c == kReplacedByte ? kReplacement : c;
    }
    replaced += in_piece;
    if (writer) writer->Put(buf.data(), want);
    left -= want;
  }
  if (add_zero && writer) {
    const unsigned char zero = 0;
    writer->Put(&zero, 1);
  }
  return replaced;
}

// What the rebuild says of an item file some of whose bytes it stores
// changed: "0007.dat: 3 bytes of value 0xD0 stored as 0x50".
void TellReplacedBytes(const std::string& line, std::uint64_t replaced, ReplayObserver& observer) {
  if (replaced == 0) return;
  observer.Notice(FileNamePart(line) + ": " + std::to_string(replaced) + (replaced == 1 ? " byte" : " bytes") +
                  " of value 0xD0 stored as 0x50");
}

struct AuxItem {
  std::uint64_t pos = 0;
  ItemHeader header;
};

AuxItem ReadAux(ContainerFile& source, std::uint32_t stored, const std::string& name) {
  AuxItem aux;
  aux.pos = source.Locate(stored, name);
  aux.header = source.ReadRecord<ItemHeader>(aux.pos, name + " header");
  return aux;
}

// Writes an auxiliary item as one closing run: its header with its new
// offsets, then its body read through the chain that follows the header.
std::uint32_t WriteAux(ContainerFile& source, AuxItem aux, const std::string& name, BlockWriter& writer) {
  const std::uint32_t self = Stored(writer.NextRunStart(BlockWriter::kNoHead));
  aux.header.self_offset = self;
  aux.header.body_offset = Stored(std::uint64_t{self} + ItemHeader::kEncodedSize);
  std::array<unsigned char, ItemHeader::kEncodedSize> raw{};
  aux.header.EncodeTo(raw.data());
  writer.BeginRun(ItemHeader::kEncodedSize + std::uint64_t{aux.header.body_size}, BlockWriter::kNoHead, true);
  writer.Put(raw.data(), raw.size());
  WriterSink sink(writer);
  auto cursor = ChainCursor::StartRun(aux.pos + ItemHeader::kEncodedSize, source.BlockSize());
  ReadChained(source, cursor, aux.header.body_size, sink, name + " body");
  writer.EndRun();
  return self;
}

// Checks everything the rebuild refuses before a file is created: the
// block size, the item types, the lines, the records on the road, and the
// data the items claim against the size of the file.
ContainerScan CheckSource(ContainerFile& source, const LineList& lines, std::int32_t first_line,
                          const ReplayOptions& options) {
  const std::uint32_t b = source.BlockSize();
  if (b < kMinRebuildBlockSize) {
    throw Error("Cannot rebuild " + source.Path() + ": BlockSize " + std::to_string(b) + " is below " +
                std::to_string(kMinRebuildBlockSize) + ", too small for the root group");
  }
  ContainerScan scan = ScanContainer(source, {.walk_data = false});
  for (const ScannedEntry& e : scan.entries) {
    if (e.loc.type != kItemTypePlain) {
      throw Error("Cannot rebuild " + source.Path() + ": item " + ItemIdHex(e.entry.item_id) + " (entry " +
                  std::to_string(e.index) + ") has ItemType " + std::to_string(e.loc.type) +
                  "; only items of type 2 can be rebuilt");
    }
  }
  if (const std::int64_t last = first_line + static_cast<std::int64_t>(scan.entries.size()) - 1;
      !scan.entries.empty() && last >= lines.Count()) {
    throw ItemLinesMissing(last, std::int64_t{lines.Count()} - first_line, scan.entries.size(), source.Path(),
                           options.manifest);
  }
  ReadAux(source, source.Header().aux_offset_b, "AuxOffsetB item");
  ReadAux(source, source.Header().aux_offset_a, "AuxOffsetA item");
  return scan;
}

// The entry a rebuild writes, as ReplaySession::rebuild_targets keeps it:
// the identity of its folder (the same through a linked folder) and its
// name as the file system compares names; a target whose folder is not
// there yet (a dry run) by its whole path so compared.
std::string TargetKey(const std::string& target) {
  const std::optional<FileIdentity> folder = IdentityOf(FolderPart(target));
  if (!folder) return NameKey(target);
  return std::to_string(folder->device) + ":" + std::to_string(folder->inode) + ":" + NameKey(FileNamePart(target));
}

// Refuses a target the rebuild may not write, before anything is written:
// the source itself, an input of the run, one of the item files it reads,
// a target another container of the run was rebuilt into.
void CheckTarget(ContainerFile& source, const std::string& target, const LineList& lines, std::int32_t first_line,
                 std::size_t entries, const ReplayOptions& options) {
  const std::optional<FileIdentity> existing = IdentityOf(target);
  if (existing == std::optional<FileIdentity>(source.Stream().Identity())) {
    throw CannotCreateFile(target, "it is the container being rebuilt");
  }
  if (options.inputs) options.inputs->CheckOutput(target);
  for (std::size_t k = 0; existing && k < entries; ++k) {
    const std::string& line = lines.Get(static_cast<std::int32_t>(first_line + static_cast<std::int64_t>(k)));
    if (line != kKeepLine && IdentityOf(ResolveAgainst(options.item_folder, line)) == existing) {
      throw CannotCreateFile(target, "it is the item file of entry " + std::to_string(k));
    }
  }
  if (options.session && options.session->rebuild_targets.count(TargetKey(target)) > 0) {
    throw CannotCreateFile(target, "another container of this run was rebuilt into it");
  }
  CheckReplaceable(target);
}

}  // namespace

RebuildResult RebuildContainer(ContainerFile& source, const std::string& target_path, const LineList& lines,
                               std::int32_t first_line, ReplayObserver& observer, const ReplayOptions& options) {
  source.SetInterrupt(options.interrupt);
  const ContainerScan scan = CheckSource(source, lines, first_line, options);
  CheckTarget(source, target_path, lines, first_line, scan.entries.size(), options);
  const std::uint64_t entry_count = scan.entries.size();
  observer.ItemsAhead(entry_count);
  const std::uint32_t b = source.BlockSize();
  RebuildResult result;
  result.next_line = static_cast<std::int32_t>(first_line + static_cast<std::int64_t>(entry_count));

  // The road to the directory, kept as read.
  const DirectoryRoad& road = scan.road;
  // The directory stream: its 24-byte head, then every entry.
  std::vector<unsigned char> directory(kDirectoryHeadSize + entry_count * DirectoryEntry::kEncodedSize);
  source.ReadFixed(road.directory_pos, directory.data(), kDirectoryHeadSize, "directory header");

  std::optional<ReplacingFile> out;
  std::optional<BlockWriter> writer;
  if (!options.dry_run) {
    out.emplace(target_path);
    writer.emplace(out->Stream(), b, 0);
    for (std::uint64_t pos = 0; pos < b;) {  // the header block, unchanged
      auto piece = source.View(pos, b - pos);
      writer->PutRaw(piece.data(), piece.size());
      pos += piece.size();
    }
  }

  std::vector<unsigned char> file_buffer(1 << 20);  // reused for every item file
  for (std::uint64_t k = 0; k < entry_count; ++k) {
    source.CheckInterrupt();
    const ScannedEntry& e = scan.entries[k];
    const std::string what = DescribeEntry(e.index, e.entry);
    const ItemLocation& loc = e.loc;
    PlainItemRecord record = source.ReadRecord<PlainItemRecord>(loc.item_pos, what + ": item record");
    ItemHeader data_header = source.ReadRecord<ItemHeader>(loc.data_header_pos, what + ": data header");

    ItemReport report;
    report.index = e.index;
    report.item_id = e.entry.item_id;
    report.item_type = loc.type;
    report.old_size = loc.data_size;
    report.line = lines.Get(static_cast<std::int32_t>(first_line + static_cast<std::int64_t>(k)));
    // "NULL" keeps the item whatever files exist: it is not looked up.
    const bool keep = report.line == kKeepLine;
    const std::string item_path = keep ? std::string() : ResolveAgainst(options.item_folder, report.line);
    std::optional<FileStream> item;
    if (!keep && PathExists(item_path)) {
      item.emplace(FileStream::Open(item_path, OpenMode::kReadOnly));
      report.action = ItemAction::kFromFile;
      report.new_size = StoredLength(*item);
      ++result.from_file;
    } else {
      if (!report.line.empty() && !keep) {
        observer.Warning("Item file " + report.line + " does not exist; " + what + " keeps its data");
        ++result.missing;
      }
      report.action = ItemAction::kKept;
      report.new_size = loc.data_size;
      ++result.kept;
    }
    auto cursor = ChainCursor::StartRun(loc.run_start, b);
    if (options.dry_run) {
      if (item) {
        TellReplacedBytes(report.line, PutItemFile(*item, report.new_size, nullptr, file_buffer, source), observer);
      } else {
        SkipChained(source, cursor, loc.data_size, what + ": data");
      }
      observer.Item(report);
      continue;
    }
    if (report.new_size > 0xFFFFFFFFu) {
      throw Error("Cannot rebuild " + source.Path() + ": item file " + report.line +
                  " is too large for a 32-bit DataSize");
    }
    const auto n = static_cast<std::uint32_t>(report.new_size);
    const std::uint32_t o = Stored(writer->NextRunStart(kItemHead));
    record.header.self_offset = o;
    record.data_size = n;
    record.data_offset = Stored(std::uint64_t{o} + kPlainRecordSize);
    data_header.self_offset = record.data_offset;
    data_header.body_size = n;
    std::array<unsigned char, kItemHead> head{};
    record.EncodeTo(head.data());
    data_header.EncodeTo(head.data() + kPlainRecordSize);
    unsigned char* dir_entry = directory.data() + kDirectoryHeadSize + k * DirectoryEntry::kEncodedSize;
    std::copy(e.raw.begin(), e.raw.end(), dir_entry);
    EncodeWord(dir_entry + DirectoryEntry::kItemOffsetPos, o);

    writer->BeginRun(kItemHead + std::uint64_t{n}, kItemHead, k + 1 == entry_count);
    writer->Put(head.data(), head.size());
    std::uint64_t replaced = 0;
    if (item) {
      replaced = PutItemFile(*item, n, &*writer, file_buffer, source);
    } else {
      WriterSink sink(*writer);
      ReadChained(source, cursor, loc.data_size, sink, what + ": data");
    }
    writer->EndRun();
    TellReplacedBytes(report.line, replaced, observer);
    observer.Item(report);
  }

  if (options.dry_run) {
    AuxItem aux_b = ReadAux(source, source.Header().aux_offset_b, "AuxOffsetB item");
    AuxItem aux_a = ReadAux(source, source.Header().aux_offset_a, "AuxOffsetA item");
    for (auto* aux : {&aux_b, &aux_a}) {
      auto cursor = ChainCursor::StartRun(aux->pos + ItemHeader::kEncodedSize, b);
      SkipChained(source, cursor, aux->header.body_size, "auxiliary item body");
    }
    if (options.session) options.session->rebuild_targets.insert(TargetKey(target_path));
    return result;
  }

  // The directory.
  const std::uint32_t directory_self = Stored(writer->NextRunStart(BlockWriter::kNoHead));
  ItemHeader directory_header = road.directory;
  directory_header.self_offset = directory_self;
  directory_header.EncodeTo(directory.data());
  writer->BeginRun(directory.size(), BlockWriter::kNoHead, true);
  writer->Put(directory.data(), directory.size());
  writer->EndRun();

  // The root group: descriptor header, its body, the root record.
  const std::uint32_t d = Stored(writer->NextRunStart(BlockWriter::kNoHead));
  ItemHeader descriptor = road.descriptor;
  descriptor.self_offset = d;
  descriptor.body_offset = Stored(std::uint64_t{d} + ItemHeader::kEncodedSize);
  DescriptorBody body = road.body;
  body.directory_offset = directory_self;
  RootRecord root = road.root;
  const std::uint32_t root_self = Stored(std::uint64_t{d} + kRootPosInGroup);
  root.header.self_offset = root_self;
  root.header.body_offset = Stored(std::uint64_t{d} + kRootPosInGroup + ItemHeader::kEncodedSize);
  root.descriptor_offset = d;
  std::array<unsigned char, kRootGroupSize> group{};
  descriptor.EncodeTo(group.data());
  body.EncodeTo(group.data() + ItemHeader::kEncodedSize);
  root.EncodeTo(group.data() + kRootPosInGroup);
  writer->BeginRun(group.size(), BlockWriter::kNoHead, true);
  writer->Put(group.data(), group.size());
  writer->EndRun();

  ContainerHeader header = source.Header();
  header.aux_offset_b =
      WriteAux(source, ReadAux(source, header.aux_offset_b, "AuxOffsetB item"), "AuxOffsetB item", *writer);
  header.aux_offset_a =
      WriteAux(source, ReadAux(source, header.aux_offset_a, "AuxOffsetA item"), "AuxOffsetA item", *writer);
  header.root_offset = root_self;
  header.last_block = Stored(writer->Position() / b - 1);
  writer->Flush();

  // Bring the header block's words up to date; its other bytes stay.
  std::array<unsigned char, ContainerHeader::kEncodedSize> words{};
  for (std::size_t pos = 0; pos < words.size();) {
    auto piece = source.View(pos, words.size() - pos);
    std::copy(piece.begin(), piece.end(), words.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += piece.size();
  }
  header.EncodeTo(words.data());
  out->Stream().WriteAt(0, words.data(), words.size());
  out->Commit();
  if (options.session) options.session->rebuild_targets.insert(TargetKey(target_path));
  return result;
}

}  // namespace omf::container
