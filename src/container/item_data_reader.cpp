#include "container/item_data_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/error.h"

namespace omf::container {

ItemDataReader::ItemDataReader(ContainerFile& file) : file_(file) {}

void ItemDataReader::Start(const ItemLocation& loc, std::string what) {
  cursor_ = ChainCursor::StartRun(loc.run_start, file_.BlockSize());
  what_ = std::move(what);
  length_ = loc.kind == ItemKind::kNoData ? 0 : loc.data_size;
  done_ = 0;
}

void ItemDataReader::Fill(std::uint64_t pos) {
  // What the rest of the run can reach through consecutive blocks: its
  // bytes and a link for each block it may enter.
  const std::uint64_t rest = length_ - done_;
  const std::uint64_t payload = file_.BlockSize() - BlockLink::kEncodedSize;
  const std::uint64_t reach = rest + (rest / payload + 2) * BlockLink::kEncodedSize;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>({reach, kStretchSize, file_.FileSize() - pos}));
  if (stretch_.size() < want) stretch_.resize(std::min(kStretchSize, std::max(want, stretch_.size() * 2)));
  stretch_pos_ = pos;
  stretch_len_ = file_.Stream().ReadAt(pos, stretch_.data(), want);
  if (stretch_len_ == 0) throw StreamReadError(file_.Path());  // shortened by another program
}

std::size_t ItemDataReader::Read(unsigned char* out, std::size_t n) {
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - done_));
  WalkChain(file_, cursor_, count, what_, [&](std::uint64_t pos, std::size_t len) {
    while (len > 0) {
      if (pos < stretch_pos_ || pos >= stretch_pos_ + stretch_len_) Fill(pos);
      const std::size_t k = std::min<std::uint64_t>(len, stretch_pos_ + stretch_len_ - pos);
      std::memcpy(out, stretch_.data() + (pos - stretch_pos_), k);
      out += k;
      pos += k;
      len -= k;
    }
  });
  done_ += count;
  return count;
}

}  // namespace omf::container
