/*
 * Computes Checksum64 in pieces. Update folds each whole 32-byte stripe into four lanes and holds
 * up to 31 leftover bytes in stripe_. Value reads that state without changing it, so more bytes
 * may follow. It combines the lanes, the total length and the held tail, then mixes the result.
 * Update64 feeds a number byte by byte from its lowest byte, so the sum does not depend on the
 * host's byte order.
 */
#include "container/checksum.h"

#include <cstring>

namespace omf::container {
namespace {

constexpr std::uint64_t kPrime1 = 11400714785074694791ULL;
constexpr std::uint64_t kPrime2 = 14029467366897019727ULL;
constexpr std::uint64_t kPrime3 = 1609587929392839161ULL;
constexpr std::uint64_t kPrime4 = 9650029242287828579ULL;
constexpr std::uint64_t kPrime5 = 2870177450012600261ULL;

// Every call here passes n from 1 to 63, so neither shift reaches 64.
std::uint64_t RotateLeft(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// Little-endian hosts only (x86-64, ARM64): a plain load.
std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t Load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
  lane += input * kPrime2;
  return RotateLeft(lane, 31) * kPrime1;
}

std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
  hash ^= Round(0, lane);
  return hash * kPrime1 + kPrime4;
}

// One 32-byte stripe into the four lanes.
inline void Stripe(std::array<std::uint64_t, 4>& lanes, const unsigned char* p) {
  lanes[0] = Round(lanes[0], Load64(p));
  lanes[1] = Round(lanes[1], Load64(p + 8));
  lanes[2] = Round(lanes[2], Load64(p + 16));
  lanes[3] = Round(lanes[3], Load64(p + 24));
}

}  // namespace

// Unsigned subtraction wraps modulo 2^64, so the last lane starts at the negation of kPrime1.
Checksum64::Checksum64() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void Checksum64::Update(const unsigned char* data, std::size_t len) {
  total_ += len;
  // A partial stripe is filled first. With 20 bytes held and 30 given, 12 complete the stripe,
  // which is folded into the lanes, and the other 18 go on to the loop below.
  if (buffered_ > 0) {
    const std::size_t n = std::min(len, stripe_.size() - buffered_);
    std::memcpy(stripe_.data() + buffered_, data, n);
    buffered_ += n;
    data += n;
    len -= n;
    // The data ran out before the stripe was full, so the lanes are left as they were.
    if (buffered_ < stripe_.size()) return;
    Stripe(lanes_, stripe_.data());
    buffered_ = 0;
  }
  // The lanes in registers for the loop.
  std::uint64_t v1 = lanes_[0], v2 = lanes_[1], v3 = lanes_[2], v4 = lanes_[3];
  for (; len >= 32; data += 32, len -= 32) {
    v1 = Round(v1, Load64(data));
    v2 = Round(v2, Load64(data + 8));
    v3 = Round(v3, Load64(data + 16));
    v4 = Round(v4, Load64(data + 24));
  }
  lanes_ = {v1, v2, v3, v4};
  // At this point buffered_ is 0, either from before or from the reset above, so fewer than 32
  // bytes go to the start of the stripe.
  if (len > 0) std::memcpy(stripe_.data(), data, len);
  buffered_ = len;
}

void Checksum64::Update64(std::uint64_t value) {
  std::array<unsigned char, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  Update(bytes.data(), bytes.size());
}

std::uint64_t Checksum64::Value() const {
  std::uint64_t hash = 0;
  // The lanes are used only if at least one stripe was folded in. Below 32 bytes in all they still
  // hold their starting values.
  if (total_ >= 32) {
    hash = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) + RotateLeft(lanes_[2], 12) + RotateLeft(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) hash = Merge(hash, lane);
  } else {
    hash = lanes_[2] + kPrime5;  // the seed, 0
  }
  hash += total_;
  const unsigned char* p = stripe_.data();
  // The held tail is consumed as 8-byte words, then at most one 4-byte word, then single bytes.
  // For example, 13 held bytes give one word of each size and one byte.
  std::size_t left = buffered_;
  for (; left >= 8; p += 8, left -= 8) hash = RotateLeft(hash ^ Round(0, Load64(p)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    hash = RotateLeft(hash ^ (std::uint64_t{Load32(p)} * kPrime1), 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) hash = RotateLeft(hash ^ (*p * kPrime5), 11) * kPrime1;
  // These final shifts and multiplies spread every bit of the state over the whole result.
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace omf::container
