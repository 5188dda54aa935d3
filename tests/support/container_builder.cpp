/*
 * Builds container images in memory for tests. The image is a byte array of fixed-size blocks:
 * block 0 holds header words, and every later block begins with an 8-byte link (used end, next
 * link) followed by payload. Layout keeps an absolute cursor and the current block. It places
 * fixed groups whole and splits runs across linked blocks, taking new blocks from the image's end
 * or from a seeded, shuffled pool. BuildContainer drives one Layout over one ContainerImage in a
 * fixed order and writes the header words last. Positions stored inside the image are byte offsets
 * minus one block size, as Stored computes.
 */
#include "support/container_builder.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "support/temp_dir.h"

namespace omf::testing {

// Each byte is the low 8 bits of a xorshift32 state after one step, so the same n and seed always
// give the same bytes.
Bytes PatternBytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<unsigned char>(x);
  }
  return out;
}

// The image starts as block 0 alone, all zero, with the block size at byte 4; BuildContainer fills
// header words 8 and 20–28 at the very end.
ContainerImage::ContainerImage(std::uint32_t block_size) : b_(block_size), bytes_(block_size, 0) {
  Put32(4, block_size);
}

// Grows the image by one zeroed block and returns that block's number; for example, a 1024-byte
// image with 512-byte blocks becomes 1536 bytes and returns 2.
std::uint32_t ContainerImage::AppendBlock() {
  bytes_.resize(bytes_.size() + b_, 0);
  return BlockCount() - 1;
}

// Stores a little-endian word and throws rather than growing the image, so a position must first
// have been placed through Layout or AppendBlock.
void ContainerImage::Put32(std::uint64_t pos, std::uint32_t v) {
  if (pos + 4 > bytes_.size()) throw std::out_of_range("Put32 past the image");
  for (int i = 0; i < 4; ++i) bytes_[pos + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t ContainerImage::Get32(std::uint64_t pos) const {
  std::uint32_t v = 0;
  // Little-endian read; at() throws std::out_of_range for a position past the image.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes_.at(pos + i)} << (8 * i);
  return v;
}

// A block's first two words are its link: the stored position where its used bytes end, then the
// stored position where the chain continues (Finish writes 0 there).
void ContainerImage::SetLink(std::uint32_t block, std::uint32_t used_end, std::uint32_t next_link) {
  Put32(std::uint64_t{block} * b_, used_end);
  Put32(std::uint64_t{block} * b_ + 4, next_link);
}

void ContainerImage::WriteTo(const std::string& path) const { WriteFileBytes(path, bytes_); }

// With scatter, 64 blocks are appended up front and shuffled by a seeded mt19937, so chain order
// differs from file order but repeats for the same seed; without scatter, blocks are appended only
// as needed.
Layout::Layout(ContainerImage& image, bool scatter, std::uint32_t seed) : image_(image) {
  if (scatter) {
    // Reserve a pool of blocks and hand them out shuffled.
    for (int i = 0; i < 64; ++i) pool_.push_back(image_.AppendBlock());
    std::mt19937 rng(seed);
    std::shuffle(pool_.begin(), pool_.end(), rng);
  }
  block_ = pool_.empty() ? image_.AppendBlock() : pool_.back();
  if (!pool_.empty()) pool_.pop_back();
  // The cursor is an absolute image offset; payload starts 8 bytes into the block, past the link
  // words.
  cursor_ = std::uint64_t{block_} * image_.B() + 8;
}

// Takes blocks from the pool while it lasts and appends new ones after that, so after 64 pool
// blocks the chain continues in file order.
void Layout::MoveToNewBlock() {
  std::uint32_t next;
  if (!pool_.empty()) {
    next = pool_.back();
    pool_.pop_back();
  } else {
    next = image_.AppendBlock();
  }
  const std::uint64_t b = image_.B();
  // The block being left is marked full up to its end and linked to the next block's payload; with
  // b=512, block_=3 and next=7, this gives used end Stored(2048)=1536 and next link
  // Stored(3592)=3080.
  image_.SetLink(block_, image_.Stored((block_ + 1) * b), image_.Stored(next * b + 8));
  block_ = next;
  cursor_ = next * b + 8;
}

std::uint64_t Layout::Fixed(std::size_t len) {
  const std::uint64_t b = image_.B();
  // A fixed group is never split: if len bytes do not fit before the block end, the whole group
  // starts in the next block and the skipped tail still counts as used in the link.
  if (cursor_ + len > (block_ + 1) * b) MoveToNewBlock();
  const std::uint64_t pos = cursor_;
  cursor_ += len;
  return pos;
}

std::uint64_t Layout::Run(const Bytes& data) {
  const std::uint64_t b = image_.B();
  // This check makes the returned start the first data byte in the new block rather than the old
  // block's end; an empty run returns the cursor without moving.
  if (!data.empty() && cursor_ == (block_ + 1) * b) MoveToNewBlock();
  const std::uint64_t start = cursor_;
  std::size_t done = 0;
  while (done < data.size()) {
    if (cursor_ == (block_ + 1) * b) MoveToNewBlock();
    // Each chunk is the smaller of the bytes left and the room left in the block; for example, 700
    // bytes with 100 bytes of room and b=512 split into 100, 504 and 96.
    const std::size_t chunk = std::min<std::uint64_t>(data.size() - done, (block_ + 1) * b - cursor_);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), chunk,
                image_.bytes().begin() + static_cast<std::ptrdiff_t>(cursor_));
    cursor_ += chunk;
    done += chunk;
  }
  return start;
}

void Layout::PadTo(std::uint32_t in_block) {
  const std::uint64_t b = image_.B();
  if (in_block < 8 || in_block > b) throw std::invalid_argument("PadTo outside a payload");
  // If the cursor is already past in_block in this block, a new block is started; the cursor then
  // jumps forward, leaving zero bytes. An in_block of B puts the cursor at the block end, so the
  // next placement opens a new block.
  if (cursor_ - std::uint64_t{block_} * b > in_block) MoveToNewBlock();
  cursor_ = std::uint64_t{block_} * b + in_block;
}

// Called once after the last placement: used end at the cursor, and a next link of 0 ends the
// chain.
void Layout::Finish() { image_.SetLink(block_, image_.Stored(cursor_), 0); }

BuiltContainer BuildContainer(const std::vector<TestItem>& items, const BuildOptions& options) {
  BuiltContainer out(options.block_size);
  ContainerImage& img = out.image;
  Layout layout(img, options.scatter, options.seed);

  // Root record, then the descriptor header with its 8-byte body after it.
  out.root_pos = layout.Fixed(32);
  out.descriptor_pos = layout.Fixed(20);
  img.Put32(out.root_pos, img.Stored(out.root_pos));
  img.Put32(out.root_pos + 4, 20);
  img.Put32(out.root_pos + 8, img.Stored(out.root_pos) + 12);
  img.Put32(out.root_pos + 28, img.Stored(out.descriptor_pos));
  img.Put32(out.descriptor_pos, img.Stored(out.descriptor_pos));
  img.Put32(out.descriptor_pos + 4, 8);
  img.Put32(out.descriptor_pos + 8, img.Stored(out.descriptor_pos) + 12);
  img.Put32(out.descriptor_pos + 12, 0x44495220);  // type word, not interpreted

  // Aux items are a 12-byte header whose length word is the body size, followed by the body as a
  // run, so the body may continue across linked blocks.
  auto place_aux = [&](const Bytes& body) {
    const std::uint64_t pos = layout.Fixed(12);
    img.Put32(pos, img.Stored(pos));
    img.Put32(pos + 4, static_cast<std::uint32_t>(body.size()));
    img.Put32(pos + 8, img.Stored(pos) + 12);
    layout.Run(body);
    return pos;
  };
  out.aux_a_pos = place_aux(options.aux_a);
  out.aux_b_pos = place_aux(options.aux_b);

  for (const auto& item : items) {
    if (item.start_in_block) layout.PadTo(*item.start_in_block);
    const auto size = static_cast<std::uint32_t>(item.data.size());
    std::uint64_t rec = 0;
    std::uint64_t head = 0;
    // Type 2 uses a 24-byte record whose last two words hold the data size and the stored header
    // position, and a 12-byte header whose body length is the size.
    if (item.type == 2) {
      rec = layout.Fixed(24);
      head = layout.Fixed(12);
      img.Put32(rec + 16, size);
      img.Put32(rec + 20, img.Stored(head));
      img.Put32(head + 4, size);
    } else if (item.type == 25 || item.type == 90) {
      rec = layout.Fixed(20);
      head = layout.Fixed(24);
      img.Put32(rec + 16, img.Stored(head));
      img.Put32(head + 4, size + 12);
      img.Put32(head + 12, 0x11111111);
      img.Put32(head + 16, 0x22222222);
      img.Put32(head + 20, size);
    } else {
      rec = layout.Fixed(16);
    }
    // Every record's body length is 4, covering only the type word at +12.
    img.Put32(rec, img.Stored(rec));
    img.Put32(rec + 4, 4);
    img.Put32(rec + 8, img.Stored(rec) + 12);
    img.Put32(rec + 12, item.type);
    // head stays 0 for types without data, and that 0 is what data_header_pos records; Layout
    // never hands out block 0, so 0 is never a real position.
    if (head != 0) {
      img.Put32(head, img.Stored(head));
      img.Put32(head + 8, img.Stored(head) + 12);
      layout.Run(item.data);
    }
    out.item_pos.push_back(rec);
    out.data_header_pos.push_back(head);
  }

  if (options.directory_start_in_block) layout.PadTo(*options.directory_start_in_block);
  out.directory_pos = layout.Fixed(24);
  // The directory body counts the 12 words-area after the header plus 48 bytes per entry; for
  // example, 3 items give 156.
  const auto dir_body = static_cast<std::uint32_t>(12 + 48 * items.size());
  img.Put32(out.directory_pos, img.Stored(out.directory_pos));
  img.Put32(out.directory_pos + 4, dir_body);
  img.Put32(out.directory_pos + 8, img.Stored(out.directory_pos) + 12);
  Bytes entries(48 * items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    unsigned char* e = entries.data() + 48 * i;
    // Each 48-byte entry holds the id in bytes 0–3, filler bytes i+k in 4–43, and in 44–47 the
    // stored position of the named item record, which is its own unless record_of names another
    // item.
    for (int k = 4; k < 44; ++k) e[k] = static_cast<unsigned char>(i + k);
    const std::size_t record = items[i].record_of.value_or(i);
    for (int k = 0; k < 4; ++k) {
      e[k] = static_cast<unsigned char>(items[i].id >> (8 * k));
      e[44 + k] = static_cast<unsigned char>(img.Stored(out.item_pos[record]) >> (8 * k));
    }
  }
  out.first_entry_pos = layout.Run(entries);
  layout.Finish();

  // These words are written last because they refer to positions known only now: the descriptor's
  // +16 word points to the directory, word 8 holds the last block index, and words 20, 24 and 28
  // point to aux A, the root and aux B.
  img.Put32(out.descriptor_pos + 16, img.Stored(out.directory_pos));
  img.Put32(8, img.BlockCount() - 1);
  img.Put32(20, img.Stored(out.aux_a_pos));
  img.Put32(24, img.Stored(out.root_pos));
  img.Put32(28, img.Stored(out.aux_b_pos));
  return out;
}

}  // namespace omf::testing
