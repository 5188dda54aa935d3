#include "container/item_data_reader.h"

#include <algorithm>
#include <utility>

#include "platform/error.h"

namespace omf::container {

RunChunk::RunChunk(std::size_t data_bytes)
    // Room for the data and the links between the payloads of the
    // smallest blocks, and for the start of a stretch in mid-block.
    : data_bytes_(data_bytes),
      capacity_(data_bytes + data_bytes / 4 + 2 * std::size_t{64} * 1024),
      memory_(capacity_) {}

void ItemDataReader::Start(const ItemLocation& loc, std::string what) {
  cursor_ = ChainCursor::StartRun(loc.run_start, file_.BlockSize());
  what_ = std::move(what);
  length_ = loc.kind == ItemKind::kNoData ? 0 : loc.data_size;
  done_ = 0;
  end_ = 0;
  straight_ = true;
  pending_.reset();
}

std::uint64_t ItemDataReader::Read(RunChunk& chunk) {
  chunk.used_ = 0;
  chunk.pieces_.clear();
  chunk.bytes_ = 0;
  const std::uint64_t payload = file_.BlockSize() - BlockLink::kEncodedSize;
  // The stretch of the file that the chunk's memory holds last.
  std::uint64_t stretch_pos = 0;
  std::size_t stretch_len = 0;
  const unsigned char* stretch = nullptr;
  while (chunk.bytes_ < chunk.data_bytes_ && done_ < length_) {
    RunSegment seg;
    if (pending_) {
      seg = *pending_;
    } else {
      std::span<const unsigned char> known(stretch, stretch == nullptr ? 0 : stretch_len);
      std::uint64_t known_pos = stretch_pos;
      // At a block end the cursor follows that block's link: read here
      // where the stretch does not hold it, never from the file's caches.
      const std::uint64_t b = file_.BlockSize();
      const std::uint64_t at = cursor_.Position();
      if (at % b == 0 && at >= 2 * b && at - b + BlockLink::kEncodedSize <= file_.FileSize() &&
          !(stretch != nullptr && at - b >= stretch_pos &&
            at - b + BlockLink::kEncodedSize <= stretch_pos + stretch_len)) {
        if (file_.Stream().ReadAt(at - b, link_.data(), link_.size()) == link_.size()) {
          known = link_;
          known_pos = at - b;
        }
      }
      seg = NextSegment(file_, cursor_, length_ - done_, what_, known, known_pos);
      if (end_ != 0 && seg.pos != (end_ % b == 0 ? end_ + BlockLink::kEncodedSize : end_)) straight_ = false;
      end_ = seg.pos + seg.len;
    }
    pending_.reset();
    const RunSegment whole = seg;
    // No more than the chunk takes; the rest of the piece waits.
    const std::uint64_t take = std::min<std::uint64_t>(seg.len, chunk.data_bytes_ - chunk.bytes_);
    if (take < seg.len) {
      pending_ = RunSegment{seg.pos + take, static_cast<std::size_t>(seg.len - take)};
      seg.len = static_cast<std::size_t>(take);
    }
    if (stretch == nullptr || seg.pos < stretch_pos || seg.pos + seg.len > stretch_pos + stretch_len) {
      // A stretch starts at the block start, so that it holds the link
      // the run follows at that block's end. It reaches as far as the rest
      // of the chunk can through consecutive blocks: its bytes and a link
      // for each block it may enter.
      const std::size_t room = chunk.capacity_ - chunk.used_;
      std::uint64_t from = seg.pos - seg.pos % file_.BlockSize();
      // A piece deep inside a block larger than the chunk's memory starts
      // its own stretch; an empty chunk always takes its first piece.
      if (chunk.pieces_.empty() && seg.pos - from + seg.len > room) from = seg.pos;
      const std::uint64_t rest = std::min(chunk.data_bytes_ - chunk.bytes_, length_ - done_);
      const std::uint64_t reach = (seg.pos - from) + rest + (rest / payload + 2) * BlockLink::kEncodedSize;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({reach, room, file_.FileSize() - from}));
      if (want < seg.pos - from + seg.len) {
        // No room left for this piece: it starts the next chunk.
        pending_ = whole;
        break;
      }
      unsigned char* to = chunk.memory_.data() + chunk.used_;
      const std::size_t got = file_.Stream().ReadAt(from, to, want);
      if (got < seg.pos - from + seg.len) throw StreamReadError(file_.Path());  // shortened by another program
      stretch = to;
      stretch_pos = from;
      stretch_len = got;
      chunk.used_ += got;
    }
    chunk.pieces_.emplace_back(stretch + (seg.pos - stretch_pos), seg.len);
    chunk.bytes_ += seg.len;
    done_ += seg.len;
  }
  return chunk.bytes_;
}

std::uint64_t ItemDataReader::NextPosition() {
  const std::uint64_t b = file_.BlockSize();
  const std::uint64_t at = cursor_.Position();
  if (done_ != length_ || pending_ || at % b != 0 || at < 2 * b) return 0;
  // The link is read here, never from the file's caches (see the class).
  std::span<const unsigned char> known;
  if (file_.Stream().ReadAt(at - b, link_.data(), link_.size()) == link_.size()) known = link_;
  return NextSegment(file_, cursor_, 1, what_, known, at - b).pos;
}

}  // namespace omf::container
