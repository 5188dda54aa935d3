/*
 * Follows stored offsets from the header through the root record and directory descriptor to the
 * directory, checking each position before reading its record. It then reads the directory's
 * 48-byte entries one at a time from one chained run, with a cursor that persists between calls.
 */
#include "container/directory_walk.h"

#include <array>

namespace omf::container {

DirectoryRoad FollowDirectoryRoad(ContainerFile& file) {
  DirectoryRoad road;
  road.root = file.ReadRecord<RootRecord>(file.Locate(file.Header().root_offset, "RootOffset"), "root record");
  road.descriptor = file.ReadRecord<ItemHeader>(file.Locate(road.root.descriptor_offset, "DescriptorOffset"),
                                                "directory descriptor header");
  road.body = file.ReadRecord<DescriptorBody>(file.Locate(road.descriptor.body_offset, "descriptor BodyOffset"),
                                              "directory descriptor body");
  road.directory_pos = file.Locate(road.body.directory_offset, "DirectoryOffset");
  file.CheckFixed(road.directory_pos, kDirectoryHeadSize, "directory header");
  road.directory = file.ReadRecord<ItemHeader>(road.directory_pos, "directory header");
  // Refused here so that the constructor's BodySize - 12 cannot go below zero; the fault is
  // reported 4 bytes into the directory header.
  if (road.directory.body_size < kDirectoryBodyBias) {
    file.Fail("directory BodySize " + std::to_string(road.directory.body_size) + " is below 12",
              road.directory_pos + 4);
  }
  return road;
}

DirectoryWalk::DirectoryWalk(ContainerFile& file) : file_(file), road_(FollowDirectoryRoad(file)) {
  limit_ = road_.directory.body_size - kDirectoryBodyBias;
  cursor_ = ChainCursor::StartRun(road_.directory_pos + kDirectoryHeadSize, file.BlockSize());
}

bool DirectoryWalk::Next(DirectoryEntry& entry) {
  // The counter and index move only from the second call on, so the first entry gets index 0.
  if (started_) {
    counter_ += DirectoryEntry::kEncodedSize;
    ++index_;
  }
  // With BodySize 108, limit_ is 96: counters 12 and 60 read entries, 108 ends the walk after two.
  if (counter_ >= limit_) return false;
  started_ = true;
  struct EntrySink final : ByteSink {
    std::array<unsigned char, DirectoryEntry::kEncodedSize> raw{};
    std::size_t used = 0;
    void Put(const unsigned char* data, std::size_t n) override {
      std::copy(data, data + n, raw.begin() + static_cast<std::ptrdiff_t>(used));
      used += n;
    }
  } sink;
  ReadChained(file_, cursor_, DirectoryEntry::kEncodedSize, sink, "directory entry " + std::to_string(index_));
  raw_ = sink.raw;
  entry.DecodeFrom(raw_.data());
  return true;
}

}  // namespace omf::container
