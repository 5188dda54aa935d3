// Chooses between two ways of doing the same work by what each has cost
// lately, for work whose cheaper way cannot be known in advance.
//
// The container's block links are read either through its mapping (one
// page touched per block, nothing copied) or by large reads of the blocks
// (every byte copied). Which costs less depends on more than the file: in
// a virtual machine a mapped page's first touch can cost as much as
// copying four pages or a tenth of that, depending on how the file's pages
// came into the system's cache (written in large writes, read ahead after
// a cold start, copied by another program). So both ways are timed while
// they are used: each is tried for kSample units, the cheaper one is kept
// for kStay units, and then both are tried again. The result of the work is
// the same whichever way is taken; only its cost changes.
#pragma once

#include <cstdint>

namespace omf::container {

class CheaperWay {
 public:
  enum class Way { kFirst, kSecond };

  // Units (block links) each way is tried for, and the cheaper one is kept
  // for, before both are tried again.
  static constexpr std::uint64_t kSample = 4096;
  static constexpr std::uint64_t kStay = 16 * kSample;

  // The way to take for the next piece of work.
  Way Next() const { return way_; }
  // `units` done the way Next() gave, in `nanoseconds`: one piece of work.
  void Took(std::uint64_t units, std::uint64_t nanoseconds);

 private:
  enum class Phase { kTryFirst, kTrySecond, kStay };
  // What a way cost in one try. Its dearest piece is left out: the first
  // piece a way takes often pays once for what the rest use (buffers
  // touched for the first time), and one piece may meet a pause of the
  // machine.
  struct Cost {
    std::uint64_t units = 0;
    std::uint64_t nanoseconds = 0;
    std::uint64_t dearest_units = 0;
    std::uint64_t dearest_nanoseconds = 0;
    void Add(std::uint64_t units, std::uint64_t nanoseconds);
    // The rest, or all of it where the dearest piece was the only one.
    std::uint64_t KeptUnits() const { return units > dearest_units ? units - dearest_units : units; }
    std::uint64_t KeptNanoseconds() const {
      return units > dearest_units ? nanoseconds - dearest_nanoseconds : nanoseconds;
    }
  };

  Phase phase_ = Phase::kTryFirst;
  Way way_ = Way::kFirst;
  Cost first_;  // of the last try of the first way
  Cost now_;    // of this phase
};

}  // namespace omf::container
