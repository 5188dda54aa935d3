#include "container/rebuild.h"

#include <array>
#include <optional>
#include <vector>

#include "container/block_writer.h"
#include "container/chain.h"
#include "container/item_id_hex.h"
#include "container/item_road.h"
#include "container/plan.h"
#include "container/undo_record.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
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

// Turns `n` bytes of an item file into the bytes stored: 0xD0 as 0x50.
// Returns how many it changed.
std::size_t StoreBytes(unsigned char* buf, std::size_t n) {
  // Every byte is stored back, changed or not: a conditional store keeps
  // the compiler from vectorising the loop, which then costs more than
  // the reads and writes of the item data together.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = buf[i];
    changed += c == kReplacedByte ? 1 : 0;
    buf[i] = c == kReplacedByte ? kReplacement : c;
  }
  return changed;
}

// Whether the item file equals the item's data: as it stands (`as_stored`
// false; `length` is its size) or as the rebuild stores it (`length` is
// that form's length). Stops at the first difference.
bool FileEqualsItem(ContainerFile& source, const ScannedEntry& e, FileStream& item, std::uint64_t length,
                    bool as_stored, std::vector<unsigned char>& buf) {
  if (length != e.loc.data_size) return false;
  struct Differs {};
  std::uint64_t left = item.Size();
  std::size_t have = 0;
  std::size_t used = 0;
  item.Seek(0);
  auto cursor = ChainCursor::StartRun(e.loc.run_start, source.BlockSize());
  try {
    WalkChain(source, cursor, length, DescribeEntry(e.index, e.entry) + ": data",
              [&](std::uint64_t pos, std::size_t len) {
                while (len > 0) {
                  if (used == have) {
                    if (left == 0) {  // the closing 0 byte the rebuild adds
                      buf[0] = 0;
                      have = 1;
                    } else {
                      have = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
                      item.ReadExact(buf.data(), have);
                      if (as_stored) StoreBytes(buf.data(), have);
                      left -= have;
                    }
                    used = 0;
                  }
                  const std::size_t n = std::min(len, have - used);
                  if (!source.SameBytesAt(pos, buf.data() + used, n)) throw Differs{};
                  used += n;
                  pos += n;
                  len -= n;
                }
              });
  } catch (const Differs&) {
    return false;
  }
  return true;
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
    replaced += StoreBytes(buf.data(), want);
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
void TellReplacedBytes(const std::string& file, std::uint64_t replaced, ReplayObserver& observer) {
  if (replaced == 0) return;
  observer.Notice(FileNamePart(file) + ": " + std::to_string(replaced) + (replaced == 1 ? " byte" : " bytes") +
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

// The entry a rebuild writes, as ReplaySession::rebuild_targets keeps it:
// the identity of its folder (the same through a linked folder) and its
// name as the file system compares names; a target whose folder is not
// there yet (a dry run) by its whole path so compared.
std::string TargetKey(const std::string& target) {
  const std::optional<FileIdentity> folder = IdentityOf(FolderPart(target));
  if (!folder) return NameKey(target);
  return std::to_string(folder->device) + ":" + std::to_string(folder->inode) + ":" + NameKey(FileNamePart(target));
}

// One rebuild, in its steps: the plan (every check made before a file is
// created), the items, the directory, the root group, and the auxiliary
// items with the header block's words.
class Rebuilder {
 public:
  Rebuilder(ContainerFile& source, std::string target, ReplayObserver& observer, const ReplayOptions& options)
      : source_(source), target_(std::move(target)), observer_(observer), options_(options) {}

  RebuildResult Run(const PlanSource& plan_source) {
    source_.SetInterrupt(options_.interrupt);
    MakePlan(plan_source);
    CheckTarget();
    observer_.ItemsAhead(scan_.entries.size());
    if (!options_.dry_run) {
      out_.emplace(target_);
      writer_.emplace(out_->Stream(), source_.BlockSize(), 0);
      WriteHeaderBlock();
    }
    WriteItems();
    if (options_.dry_run) {
      CheckAuxBodies();
    } else {
      const std::uint32_t directory = WriteDirectory();
      const std::uint32_t root = WriteRootGroup(directory);
      WriteAuxAndHeader(root);
      out_->Commit();
      // An undo record beside the name belonged to the file replaced.
      RemoveFile(UndoRecordPath(target_));
    }
    if (options_.session) options_.session->rebuild_targets.insert(TargetKey(target_));
    return result_;
  }

 private:
  // Everything the rebuild refuses before a file is created: the block
  // size, the item types, the plan, the records on the road, and the data
  // the items claim against the size of the file.
  void MakePlan(const PlanSource& plan_source) {
    const std::uint32_t b = source_.BlockSize();
    if (b < kMinRebuildBlockSize) {
      throw Error("Cannot rebuild " + source_.Path() + ": BlockSize " + std::to_string(b) + " is below " +
                  std::to_string(kMinRebuildBlockSize) + ", too small for the root group");
    }
    scan_ = ScanContainer(source_, {.walk_data = false});
    for (const ScannedEntry& e : scan_.entries) {
      if (e.loc.type != kItemTypePlain) {
        throw Error("Cannot rebuild " + source_.Path() + ": item " + ItemIdHex(e.entry.item_id) + " (entry " +
                    std::to_string(e.index) + ") has ItemType " + std::to_string(e.loc.type) +
                    "; only items of type 2 can be rebuilt");
      }
    }
    plan_ = plan_source(scan_.entries);
    if (plan_.size() != scan_.entries.size()) {
      throw Error("A plan of " + std::to_string(plan_.size()) + " entries does not fit the directory of " +
                  source_.Path() + ", which has " + std::to_string(scan_.entries.size()));
    }
    ReadAux(source_, source_.Header().aux_offset_b, "AuxOffsetB item");
    ReadAux(source_, source_.Header().aux_offset_a, "AuxOffsetA item");
  }

  // Refuses a target the rebuild may not write, before anything is
  // written: the source itself, an input of the run, one of the item files
  // it reads, a target another container of the run was rebuilt into.
  void CheckTarget() {
    const std::optional<FileIdentity> existing = IdentityOf(target_);
    if (existing == std::optional<FileIdentity>(source_.Stream().Identity())) {
      throw CannotCreateFile(target_, "it is the container being rebuilt");
    }
    if (options_.inputs) options_.inputs->CheckOutput(target_);
    for (std::size_t k = 0; existing && k < plan_.size(); ++k) {
      if (plan_[k].TakesFile() && IdentityOf(plan_[k].path) == existing) {
        throw CannotCreateFile(target_, "it is the item file of entry " + std::to_string(k));
      }
    }
    if (options_.session && options_.session->rebuild_targets.count(TargetKey(target_)) > 0) {
      throw CannotCreateFile(target_, "another container of this run was rebuilt into it");
    }
    CheckReplaceable(target_);
  }

  void WriteHeaderBlock() {
    const std::uint32_t b = source_.BlockSize();
    for (std::uint64_t pos = 0; pos < b;) {  // the header block, unchanged
      auto piece = source_.View(pos, b - pos);
      writer_->PutRaw(piece.data(), piece.size());
      pos += piece.size();
    }
    // The directory stream: its 24-byte head, then every entry.
    directory_.resize(kDirectoryHeadSize + scan_.entries.size() * DirectoryEntry::kEncodedSize);
    source_.ReadFixed(scan_.road.directory_pos, directory_.data(), kDirectoryHeadSize, "directory header");
  }

  // Each item packed afresh, from its file or from the source; its new
  // offset goes into its directory entry.
  void WriteItems() {
    const std::uint64_t entry_count = scan_.entries.size();
    for (std::uint64_t k = 0; k < entry_count; ++k) {
      source_.CheckInterrupt();
      const ScannedEntry& e = scan_.entries[k];
      const EntryPlan& plan = plan_[k];
      ItemReport report;
      report.index = e.index;
      report.item_id = e.entry.item_id;
      report.item_type = e.loc.type;
      report.old_size = e.loc.data_size;
      report.file = plan.TakesFile() ? plan.Shown() : std::string();
      // A kept item is not looked up, whatever files exist.
      std::optional<FileStream> item;
      if (plan.TakesFile() && PathExists(plan.path)) {
        item.emplace(FileStream::Open(plan.path, OpenMode::kReadOnly));
        if (plan.size && *plan.size != item->Size()) {
          throw Error("Item file " + plan.path + " changed while its container was replayed");
        }
        report.action = ItemAction::kFromFile;
        report.status = EntryStatus::kInRebuild;
        report.new_size = StoredLength(*item);
        ++result_.from_file;
      } else {
        report.status = EntryStatus::kKept;
        if (plan.TakesFile()) {
          observer_.Warning("Item file " + report.file + " does not exist; " + DescribeEntry(e.index, e.entry) +
                            " keeps its data");
          report.status = EntryStatus::kFileMissing;
          ++result_.missing;
        }
        report.action = ItemAction::kKept;
        report.new_size = e.loc.data_size;
        ++result_.kept;
      }
      if (options_.dry_run) {
        CheckItem(e, item ? &*item : nullptr, report);
      } else {
        WriteItem(k, e, item ? &*item : nullptr, report);
      }
      observer_.Item(report);
    }
  }

  // A dry run reads what the rebuild would: the item file (its 0xD0 bytes
  // are told) or the chain. An item file that holds the item's bytes,
  // as extraction wrote them or as the rebuild would store them, is
  // unchanged.
  void CheckItem(const ScannedEntry& e, FileStream* item, ItemReport& report) {
    if (item) {
      TellReplacedBytes(report.file, PutItemFile(*item, report.new_size, nullptr, file_buffer_, source_), observer_);
      if (FileEqualsItem(source_, e, *item, item->Size(), false, file_buffer_) ||
          FileEqualsItem(source_, e, *item, report.new_size, true, file_buffer_)) {
        report.status = EntryStatus::kUnchanged;
        report.unchanged = true;
      }
    } else {
      auto cursor = ChainCursor::StartRun(e.loc.run_start, source_.BlockSize());
      SkipChained(source_, cursor, e.loc.data_size, DescribeEntry(e.index, e.entry) + ": data");
    }
  }

  void WriteItem(std::uint64_t k, const ScannedEntry& e, FileStream* item, const ItemReport& report) {
    const std::string what = DescribeEntry(e.index, e.entry);
    const ItemLocation& loc = e.loc;
    PlainItemRecord record = source_.ReadRecord<PlainItemRecord>(loc.item_pos, what + ": item record");
    ItemHeader data_header = source_.ReadRecord<ItemHeader>(loc.data_header_pos, what + ": data header");
    if (report.new_size > 0xFFFFFFFFu) {
      throw Error("Cannot rebuild " + source_.Path() + ": item file " + report.file +
                  " is too large for a 32-bit DataSize");
    }
    const auto n = static_cast<std::uint32_t>(report.new_size);
    const std::uint32_t o = Stored(writer_->NextRunStart(kItemHead));
    record.header.self_offset = o;
    record.data_size = n;
    record.data_offset = Stored(std::uint64_t{o} + kPlainRecordSize);
    data_header.self_offset = record.data_offset;
    data_header.body_size = n;
    std::array<unsigned char, kItemHead> head{};
    record.EncodeTo(head.data());
    data_header.EncodeTo(head.data() + kPlainRecordSize);
    unsigned char* dir_entry = directory_.data() + kDirectoryHeadSize + k * DirectoryEntry::kEncodedSize;
    std::copy(e.raw.begin(), e.raw.end(), dir_entry);
    EncodeWord(dir_entry + DirectoryEntry::kItemOffsetPos, o);

    writer_->BeginRun(kItemHead + std::uint64_t{n}, kItemHead, k + 1 == scan_.entries.size());
    writer_->Put(head.data(), head.size());
    std::uint64_t replaced = 0;
    if (item) {
      replaced = PutItemFile(*item, n, &*writer_, file_buffer_, source_);
    } else {
      WriterSink sink(*writer_);
      auto cursor = ChainCursor::StartRun(loc.run_start, source_.BlockSize());
      ReadChained(source_, cursor, loc.data_size, sink, what + ": data");
    }
    writer_->EndRun();
    TellReplacedBytes(report.file, replaced, observer_);
  }

  void CheckAuxBodies() {
    AuxItem aux_b = ReadAux(source_, source_.Header().aux_offset_b, "AuxOffsetB item");
    AuxItem aux_a = ReadAux(source_, source_.Header().aux_offset_a, "AuxOffsetA item");
    for (auto* aux : {&aux_b, &aux_a}) {
      auto cursor = ChainCursor::StartRun(aux->pos + ItemHeader::kEncodedSize, source_.BlockSize());
      SkipChained(source_, cursor, aux->header.body_size, "auxiliary item body");
    }
  }

  // The directory, its header first; returns its new stored offset.
  std::uint32_t WriteDirectory() {
    const std::uint32_t self = Stored(writer_->NextRunStart(BlockWriter::kNoHead));
    ItemHeader header = scan_.road.directory;
    header.self_offset = self;
    header.EncodeTo(directory_.data());
    writer_->BeginRun(directory_.size(), BlockWriter::kNoHead, true);
    writer_->Put(directory_.data(), directory_.size());
    writer_->EndRun();
    return self;
  }

  // The root group: descriptor header, its body, the root record; returns
  // the root record's stored offset.
  std::uint32_t WriteRootGroup(std::uint32_t directory) {
    const DirectoryRoad& road = scan_.road;
    const std::uint32_t d = Stored(writer_->NextRunStart(BlockWriter::kNoHead));
    ItemHeader descriptor = road.descriptor;
    descriptor.self_offset = d;
    descriptor.body_offset = Stored(std::uint64_t{d} + ItemHeader::kEncodedSize);
    DescriptorBody body = road.body;
    body.directory_offset = directory;
    RootRecord root = road.root;
    const std::uint32_t root_self = Stored(std::uint64_t{d} + kRootPosInGroup);
    root.header.self_offset = root_self;
    root.header.body_offset = Stored(std::uint64_t{d} + kRootPosInGroup + ItemHeader::kEncodedSize);
    root.descriptor_offset = d;
    std::array<unsigned char, kRootGroupSize> group{};
    descriptor.EncodeTo(group.data());
    body.EncodeTo(group.data() + ItemHeader::kEncodedSize);
    root.EncodeTo(group.data() + kRootPosInGroup);
    writer_->BeginRun(group.size(), BlockWriter::kNoHead, true);
    writer_->Put(group.data(), group.size());
    writer_->EndRun();
    return root_self;
  }

  // The auxiliary items, then the header block's words brought up to date
  // (its other bytes stay).
  void WriteAuxAndHeader(std::uint32_t root) {
    ContainerHeader header = source_.Header();
    header.aux_offset_b =
        WriteAux(source_, ReadAux(source_, header.aux_offset_b, "AuxOffsetB item"), "AuxOffsetB item", *writer_);
    header.aux_offset_a =
        WriteAux(source_, ReadAux(source_, header.aux_offset_a, "AuxOffsetA item"), "AuxOffsetA item", *writer_);
    header.root_offset = root;
    header.last_block = Stored(writer_->Position() / source_.BlockSize() - 1);
    writer_->Flush();
    std::array<unsigned char, ContainerHeader::kEncodedSize> words{};
    for (std::size_t pos = 0; pos < words.size();) {
      auto piece = source_.View(pos, words.size() - pos);
      std::copy(piece.begin(), piece.end(), words.begin() + static_cast<std::ptrdiff_t>(pos));
      pos += piece.size();
    }
    header.EncodeTo(words.data());
    out_->Stream().WriteAt(0, words.data(), words.size());
  }

  ContainerFile& source_;
  const std::string target_;
  ReplayObserver& observer_;
  const ReplayOptions& options_;
  ContainerScan scan_;
  Plan plan_;
  RebuildResult result_;
  std::optional<ReplacingFile> out_;
  std::optional<BlockWriter> writer_;
  std::vector<unsigned char> directory_;
  std::vector<unsigned char> file_buffer_ = std::vector<unsigned char>(1 << 20);  // reused for every item file
};

}  // namespace

RebuildResult RebuildContainer(ContainerFile& source, const std::string& target_path, const PlanSource& plan,
                               ReplayObserver& observer, const ReplayOptions& options) {
  return Rebuilder(source, target_path, observer, options).Run(plan);
}

}  // namespace omf::container
