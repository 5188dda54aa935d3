#include "container/run_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "container/chain.h"

namespace omf::container {

RunReader::RunReader(const ItemLocation& loc, std::string what)
    : length_(loc.kind == ItemKind::kNoData ? 0 : loc.data_size), what_(std::move(what)) {
  marks_.emplace(0, loc.run_start);
}

std::size_t RunReader::Read(ContainerFile& file, std::uint64_t offset, unsigned char* out, std::size_t n) {
  if (offset >= length_) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
  const auto mark = std::prev(marks_.upper_bound(offset));
  std::uint64_t at = mark->first;
  // A cursor at a mark is the cursor the walk had there: a position inside
  // a payload, or a block end whose link is still to be followed.
  auto cursor = ChainCursor::StartRun(mark->second, file.BlockSize());
  std::uint64_t next_mark = at + kMarkStep;
  std::size_t copied = 0;
  WalkChain(file, cursor, offset + count - at, what_, [&](std::uint64_t pos, std::size_t len) {
    // The part of this piece at or after `offset` is copied out.
    if (at + len > offset) {
      const std::uint64_t skip = offset > at ? offset - at : 0;
      std::uint64_t p = pos + skip;
      std::size_t left = len - static_cast<std::size_t>(skip);
      while (left > 0) {
        const auto view = file.View(p, left);
        std::memcpy(out + copied, view.data(), view.size());
        copied += view.size();
        p += view.size();
        left -= view.size();
      }
    }
    at += len;
    if (at >= next_mark) {
      marks_.emplace(at, pos + len);
      next_mark = at + kMarkStep;
    }
  });
  return copied;
}

}  // namespace omf::container
