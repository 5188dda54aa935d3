#include "container/chain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/buffered_writer.h"
#include "platform/error.h"
#include "platform/step_reader.h"

namespace omf::container {

void EnterNextBlock(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what) {
  EnterNextBlock(file, cursor, count, what, {}, 0);
}

void EnterNextBlock(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
                    std::span<const unsigned char> known, std::uint64_t known_pos) {
  const std::uint64_t b = file.BlockSize();
  const std::uint64_t link_pos = cursor.pos_ - b;
  if (cursor.pos_ < 2 * b) file.Fail(what + ": run reaches into the header block", cursor.pos_);
  BlockLink link;
  if (link_pos >= known_pos && link_pos - known_pos + BlockLink::kEncodedSize <= known.size()) {
    link.DecodeFrom(known.data() + (link_pos - known_pos));
  } else {
    link = file.ReadLink(link_pos);
  }
  if (link.next_link == 0) {
    file.Fail(what + ": NextLink is 0 while " + std::to_string(count) + " bytes of the run remain", link_pos + 4);
  }
  const std::uint64_t next = std::uint64_t{link.next_link} + b;
  if (next >= file.FileSize()) {
    file.Fail(what + ": NextLink " + std::to_string(link.next_link) + " points past the end of the file", link_pos + 4);
  }
  if (next % b < BlockLink::kEncodedSize) {
    file.Fail(what + ": NextLink " + std::to_string(link.next_link) + " points inside a block link", link_pos + 4);
  }
  if (!cursor.visited_.Enter(next / b, file.BlockCount())) {
    file.Fail(what + ": NextLink " + std::to_string(link.next_link) + " leads back to block " +
                  std::to_string(next / b) + ", which the run has passed already",
              link_pos + 4);
  }
  cursor.pos_ = next;
  cursor.at_block_end_ = false;
  cursor.entered_ = true;
}

void FailRunPastEnd(const ContainerFile& file, const std::string& what, std::uint64_t count, std::uint64_t pos) {
  file.Fail(what + ": run of " + std::to_string(count) + " more bytes passes the end of the file", pos);
}

void EnterFirstBlock(ContainerFile& file, ChainCursor& cursor, const std::string& what) {
  const std::uint64_t p = cursor.pos_;
  if (p % file.BlockSize() < BlockLink::kEncodedSize) file.Fail(what + ": run starts inside a block link", p);
  cursor.visited_.Enter(p / file.BlockSize(), file.BlockCount());
  cursor.entered_ = true;
}

RunSegment NextSegment(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what,
                       std::span<const unsigned char> known, std::uint64_t known_pos) {
  // One turn of WalkChain's loop.
  const std::uint64_t b = file.BlockSize();
  if (cursor.at_block_end_) {
    EnterNextBlock(file, cursor, count, what, known, known_pos);
  } else if (!cursor.entered_) {
    EnterFirstBlock(file, cursor, what);
  }
  file.CheckInterrupt();
  const std::uint64_t p = cursor.pos_;
  const std::uint64_t block_end = p - p % b + b;
  const std::uint64_t chunk = std::min(count, block_end - p);
  if (p + chunk > file.FileSize()) FailRunPastEnd(file, what, count, p);
  cursor.pos_ = p + chunk;
  cursor.at_block_end_ = cursor.pos_ == block_end;
  return {p, static_cast<std::size_t>(chunk)};
}

namespace {

// Hands the `len` bytes at `pos` (one payload's, checked) to `sink`
// through the container's cache.
void PutViewed(ContainerFile& file, std::uint64_t pos, std::size_t len, ByteSink& sink) {
  while (len > 0) {
    auto piece = file.View(pos, len);
    sink.Put(piece.data(), piece.size());
    pos += piece.size();
    len -= piece.size();
  }
}

}  // namespace

void ReadChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, ByteSink& sink,
                 const std::string& what) {
  WalkChain(file, cursor, count, what, [&](std::uint64_t pos, std::size_t len) { PutViewed(file, pos, len, sink); });
}

namespace {

class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(FileStream& out) : writer_(out) {}
  void Put(const unsigned char* data, std::size_t n) override { writer_.Append(data, n); }
  void Flush() { writer_.Flush(); }

 private:
  BufferedWriter writer_;
};

// Payloads gathered from the container's mapping into one write of up to
// kBatch pieces (a payload each) or kBytes bytes, which the system copies
// straight from the mapping.
class GatheredCopy {
 public:
  GatheredCopy(ContainerFile& file, FileStream& out) : file_(file), mapping_(file.Mapping()), out_(out) {
    pieces_.reserve(kBatch);
  }
  void Add(std::uint64_t pos, std::size_t len) {
    pieces_.push_back({mapping_.At(pos), len});
    bytes_ += len;
    if (pieces_.size() == kBatch || bytes_ >= kBytes) Flush();
  }
  void Flush() {
    if (pieces_.empty()) return;
    // The pages of the pieces mapped first, a stretch of neighbouring
    // payloads per call (see MappedFile::Populate).
    const auto* from = static_cast<const unsigned char*>(pieces_.front().data);
    const unsigned char* to = from;
    for (const auto& piece : pieces_) {
      const auto* p = static_cast<const unsigned char*>(piece.data);
      if (p < to || p > to + kNeighbour) {
        Populate(from, to);
        from = p;
      }
      to = p + piece.size;
    }
    Populate(from, to);
    out_.WriteGatherAt(out_.Position(), pieces_.data(), pieces_.size(), file_.Path());
    out_.Seek(out_.Position() + bytes_);
    mapping_.ReleaseAfter(bytes_);
    pieces_.clear();
    bytes_ = 0;
  }

 private:
  static constexpr std::size_t kBatch = 1024;
  static constexpr std::size_t kBytes = std::size_t{8} << 20;
  // Payloads at most this far apart share one call that maps their pages.
  static constexpr std::ptrdiff_t kNeighbour = 64 << 10;

  void Populate(const unsigned char* from, const unsigned char* to) {
    mapping_.Populate(static_cast<std::uint64_t>(from - mapping_.At(0)), static_cast<std::uint64_t>(to - from));
  }

  ContainerFile& file_;
  MappedFile& mapping_;
  FileStream& out_;
  std::vector<FileStream::Piece> pieces_;
  std::size_t bytes_ = 0;
};

}  // namespace

void CopyChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, FileStream& out,
                 const std::string& what) {
  if (!file.Mapping()) {
    StreamSink sink(out);
    ReadChained(file, cursor, count, sink, what);
    sink.Flush();
    return;
  }
  GatheredCopy copy(file, out);
  WalkChain(file, cursor, count, what, [&](std::uint64_t pos, std::size_t len) { copy.Add(pos, len); });
  copy.Flush();
}

namespace {

// The file position just past `n` payload bytes of a stretch from `p`
// (inside a payload), the link words between them counted.
std::uint64_t PastPayload(std::uint64_t p, std::uint64_t n, std::uint64_t b) {
  const std::uint64_t first = b - p % b;
  if (n <= first) return p + n;
  n -= first;
  const std::uint64_t per_block = b - BlockLink::kEncodedSize;
  const std::uint64_t blocks = n / per_block;
  const std::uint64_t rest = n % per_block;
  const std::uint64_t block_start = p - p % b + b;
  return rest == 0 ? block_start + blocks * b : block_start + blocks * b + BlockLink::kEncodedSize + rest;
}

// Reads the file bytes [p, end) of a stretch into `scratch`, a part at a
// time, and appends the payloads in it to `out`, without the link words
// between them: two copies through the system's own view of the
// file and of our buffer, which costs less than one copy out of a mapping
// whose pages the program touches for the first time (each first touch is
// a fault, and a dear one in a virtual machine). Reading the next part on
// a thread while this one is written gained nothing on two processors.
void CopyReadThrough(ContainerFile& file, std::uint64_t p, std::uint64_t end, FileStream& out,
                     std::span<unsigned char> scratch) {
  const std::uint64_t b = file.BlockSize();
  // Large payloads go out from where they lie in one gathered write; small
  // ones are closed up first, which costs less than the system's handling
  // of a piece (about 60 ns each here: a gathered write of 512-byte blocks'
  // payloads took 1.2x as long as closing them up).
  constexpr std::uint64_t kGatherPayloadsOf = 2048;
  const bool gather = FileStream::kGathersInTheSystem && b - BlockLink::kEncodedSize >= kGatherPayloadsOf;
  std::vector<FileStream::Piece> pieces;
  while (p < end) {
    // Whole blocks where the stretch goes on, so that no link word is cut.
    std::uint64_t len = std::min<std::uint64_t>(end - p, scratch.size());
    if (p + len < end) len = std::max<std::uint64_t>((p + len) / b * b, p - p % b + b) - p;
    len = std::min<std::uint64_t>(len, end - p);
    const auto want = static_cast<std::size_t>(len);
    if (file.Stream().ReadAt(p, scratch.data(), want) != want) throw StreamReadError(file.Path());
    file.CheckInterrupt();
    pieces.clear();
    std::size_t kept = 0;
    for (std::uint64_t at = p; at < p + len;) {
      if (at % b == 0) at += BlockLink::kEncodedSize;  // the link of a block entered
      const std::uint64_t piece_end = std::min(at - at % b + b, p + len);
      const auto from = static_cast<std::size_t>(at - p);
      const auto n = static_cast<std::size_t>(piece_end - at);
      if (gather) {
        pieces.push_back({scratch.data() + from, n});
      } else if (from != kept) {
        std::memmove(scratch.data() + kept, scratch.data() + from, n);
      }
      kept += n;
      at = piece_end;
    }
    if (gather) {
      out.WriteGatherAt(out.Position(), pieces.data(), pieces.size());
      out.Seek(out.Position() + kept);
    } else {
      out.Write(scratch.data(), kept);
    }
    p += len;
  }
}

}  // namespace

void CopyStretched(ContainerFile& file, StretchCursor& cursor, std::uint64_t count, FileStream& out,
                   std::span<unsigned char> scratch) {
  const std::uint64_t b = file.BlockSize();
  std::optional<GatheredCopy> copy;
  std::optional<StreamSink> sink;
  if (file.Mapping()) {
    copy.emplace(file, out);
  } else {
    sink.emplace(out);
  }
  while (count > 0) {
    if (cursor.index >= cursor.route.size()) throw Error("the route of a chained run is shorter than the run");
    const ChainStretch& stretch = cursor.route[cursor.index];
    std::uint64_t p = stretch.pos + cursor.offset;
    if (cursor.offset > 0 && p % b == 0) p += BlockLink::kEncodedSize;  // the next block's link
    const std::uint64_t end = stretch.pos + stretch.length;
    if (end - p >= kReadThroughAtLeast && scratch.size() >= b) {
      // Up to the stretch's end or the last of `count`.
      const std::uint64_t stop = std::min(end, PastPayload(p, count, b));
      if (copy) copy->Flush();
      if (sink) sink->Flush();
      const std::uint64_t before = out.Position();
      CopyReadThrough(file, p, stop, out, scratch);
      count -= out.Position() - before;
      cursor.offset = stop - stretch.pos;
    } else {
      const std::uint64_t n = std::min({count, p - p % b + b - p, end - p});
      file.CheckInterrupt();
      if (copy) {
        copy->Add(p, static_cast<std::size_t>(n));
      } else {
        PutViewed(file, p, static_cast<std::size_t>(n), *sink);
      }
      count -= n;
      cursor.offset = p + n - stretch.pos;
    }
    if (stretch.pos + cursor.offset == end) {
      ++cursor.index;
      cursor.offset = 0;
    }
  }
  if (copy) copy->Flush();
  if (sink) sink->Flush();
}

void WriteChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, FileStream& source,
                  const std::string& what) {
  // One write per block payload made a run of 1 GiB at BlockSize 512 cost
  // two million writes (and as many reads of `source`). Instead the new
  // bytes are read from `source` in large steps, and payloads that follow
  // each other in the file (a run through consecutive blocks) go out in one
  // gathered write with the links between them as they stand, so
  // consecutive blocks cost one system call per 1,024 pieces and no copy in
  // the program. The file ends up byte for byte as with a write per
  // payload: the links are written back unchanged (the run's links were
  // checked, and the file is not shared while we write).
  // The bytes are written from the program's own memory, never from a
  // mapping of the item file: a write from a mapped page that is not in
  // memory copies part of a page before it waits for the rest, so a kill at
  // that moment could leave a container page part new and part old, which
  // the journal's checks could not tell from another program's bytes.
  // Written from memory that is there, a write stops only between pages.
  // For the same reason a run's bytes in one 4 KiB page of the file go out
  // in one write: a write that must end early (its pieces are used up, or
  // `in` is read again) ends at the last page boundary of its span, and the
  // bytes after it are copied to `carry`, which begins the next one.
  constexpr std::uint64_t kStep = 4 << 20;
  constexpr std::size_t kBatch = 1024;   // pieces per write, as the system takes them
  constexpr std::uint64_t kPage = 4096;  // the journal's piece of a page
  const std::uint64_t b = file.BlockSize();
  // Read ahead on a thread while the last step is written.
  StepReader reader(source, source.Position(), count, kStep);
  std::span<const unsigned char> in;
  std::size_t in_next = 0;
  std::size_t in_len = 0;
  std::vector<FileStream::Piece> pieces;
  pieces.reserve(kBatch);
  // The links written back between payloads: never more than the pieces,
  // so the room reserved here does not move while pieces point into it.
  std::vector<std::array<unsigned char, BlockLink::kEncodedSize>> links;
  links.reserve(kBatch);
  // Less than a page each; reserved so that pieces pointing into them stay
  // valid.
  std::vector<unsigned char> carry;
  std::vector<unsigned char> spare;
  carry.reserve(kPage);
  spare.reserve(kPage);
  std::uint64_t span_pos = 0;
  std::uint64_t span_len = 0;
  // Writes the span; with `run_ends` false only up to its last page
  // boundary, carrying the rest into the next span.
  auto flush = [&](bool run_ends) {
    if (pieces.empty()) return;
    const std::uint64_t end = span_pos + span_len;
    const std::uint64_t cut = run_ends ? end : std::max(span_pos, end / kPage * kPage);
    std::uint64_t left = cut - span_pos;  // bytes still to write
    std::size_t whole = 0;                // pieces written whole
    while (whole < pieces.size() && pieces[whole].size <= left) left -= pieces[whole++].size;
    spare.clear();
    std::size_t count_written = whole;
    if (left > 0) {  // a piece split at the cut
      const auto* data = static_cast<const unsigned char*>(pieces[whole].data);
      spare.insert(spare.end(), data + left, data + pieces[whole].size);
      pieces[whole].size = static_cast<std::size_t>(left);
      count_written = whole + 1;
      ++whole;
    }
    for (std::size_t i = whole; i < pieces.size(); ++i) {
      const auto* data = static_cast<const unsigned char*>(pieces[i].data);
      spare.insert(spare.end(), data, data + pieces[i].size);
    }
    if (count_written > 0) file.WriteGatherAt(span_pos, pieces.data(), count_written);
    carry.swap(spare);
    pieces.clear();
    links.clear();
    span_pos = cut;
    span_len = carry.size();
    if (!carry.empty()) pieces.push_back({carry.data(), carry.size()});
  };
  WalkChain(file, cursor, count, what, [&](std::uint64_t pos, std::size_t len) {
    while (len > 0) {
      if (in_next == in_len) {
        flush(false);  // its pieces point into `in`
        in = reader.Next();
        in_len = in.size();
        if (in_len == 0) throw StreamReadError(source.Path());  // shorter than `count`
        in_next = 0;
      }
      const std::size_t n = std::min(len, in_len - in_next);
      const std::uint64_t end = span_pos + span_len;
      if (span_len > 0 && pos == end) {
        if (pieces.size() == kBatch) flush(false);
      } else if (span_len > 0 && end % b == 0 && pos == end + BlockLink::kEncodedSize) {
        if (pieces.size() + 2 > kBatch) flush(false);
        links.emplace_back();
        file.ReadLink(end).EncodeTo(links.back().data());
        pieces.push_back({links.back().data(), links.back().size()});
        span_len += BlockLink::kEncodedSize;
      } else {
        flush(true);
        span_pos = pos;
      }
      pieces.push_back({in.data() + in_next, n});
      span_len += n;
      in_next += n;
      pos += n;
      len -= n;
    }
  });
  flush(true);
}

void SkipChained(ContainerFile& file, ChainCursor& cursor, std::uint64_t count, const std::string& what) {
  WalkChain(file, cursor, count, what, [](std::uint64_t, std::size_t) {});
}

}  // namespace omf::container
