/*
 * Follows a directory entry to its item's data. KindOf maps the stored type to a kind. LocateItem
 * reads the item record's typed prefix, then only the layout that kind needs. A plain record's
 * DataOffset leads to a fixed data header, and a sized record's DataOffset leads to a header that
 * carries DataSize. Under kSizedOnly a plain item counts as having no data.
 */
#include "container/item_road.h"

#include <array>

#include "container/item_id_hex.h"

namespace omf::container {

ItemKind KindOf(std::uint32_t item_type) {
  switch (item_type) {
    case kItemTypePlain:
      return ItemKind::kPlain;
    case kItemTypeSized:
    case kItemTypeSizedAlt:
      return ItemKind::kSized;
    default:
      return ItemKind::kNoData;
  }
}

const char* KindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kPlain:
      return "data";
    case ItemKind::kSized:
      return "in place";
    case ItemKind::kNoData:
      break;
  }
  // Reached for kNoData and for any value outside the enum.
  return "no data";
}

std::string DescribeEntry(std::uint32_t index, const DirectoryEntry& entry) {
  return "entry " + std::to_string(index) + " (id " + ItemIdHex(entry.item_id) + ")";
}

ItemLocation LocateItem(ContainerFile& file, const DirectoryEntry& entry, const std::string& what, ItemRoad road) {
  ItemLocation loc;
  loc.item_pos = file.Locate(entry.item_offset, what + ": ItemOffset");
  // Reused below for the sized record, which is read again from the same position at its full
  // length.
  std::array<unsigned char, kPlainRecordSize> rec{};
  file.ReadFixed(loc.item_pos, rec.data(), kItemTypedSize, what + ": item record");
  loc.header.DecodeFrom(rec.data());
  loc.type = DecodeWord(rec.data() + kItemTypePos);
  loc.kind = KindOf(loc.type);
  // The type stays as stored and only the kind changes, so the record is read no further.
  if (road == ItemRoad::kSizedOnly && loc.kind == ItemKind::kPlain) loc.kind = ItemKind::kNoData;
  switch (loc.kind) {
    case ItemKind::kNoData:
      return loc;
    case ItemKind::kPlain: {
      const auto record = file.ReadRecord<PlainItemRecord>(loc.item_pos, what + ": item record");
      loc.data_size = record.data_size;
      loc.data_header_pos = file.Locate(record.data_offset, what + ": DataOffset");
      file.CheckFixed(loc.data_header_pos, kPlainDataHeadSize, what + ": data header");
      loc.run_start = loc.data_header_pos + kPlainDataHeadSize;
      return loc;
    }
    case ItemKind::kSized: {
      file.ReadFixed(loc.item_pos, rec.data(), kSizedRecordSize, what + ": item record");
      loc.data_header_pos = file.Locate(DecodeWord(rec.data() + kSizedDataOffsetPos), what + ": DataOffset");
      const auto head = file.ReadRecord<SizedDataHeader>(loc.data_header_pos, what + ": data header");
      loc.data_size = head.data_size;
      loc.run_start = loc.data_header_pos + kSizedDataHeadSize;
      return loc;
    }
  }
  return loc;
}

}  // namespace omf::container
