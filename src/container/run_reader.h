// Reading any piece of one item's data run, without reading what comes
// before it: for a preview that shows a few hundred bytes of an item of a
// gigabyte.
//
// A run's byte at offset k lies wherever its chain has led by then, so it
// is reached by walking the links from the run's start. The reader keeps
// a mark (run offset -> file position) every kMarkStep bytes of every walk
// it makes, and starts the next walk at the nearest mark at or before the
// offset asked for: reading on through an item costs the bytes read plus at
// most kMarkStep bytes of links to follow, and a jump far ahead is walked
// once. Every link is checked as any chained read checks it, and the walk
// honours the file's interrupt flag (the marks it has set stay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "container/container_file.h"
#include "container/item_road.h"

namespace omf::container {

class RunReader {
 public:
  static constexpr std::uint64_t kMarkStep = std::uint64_t{256} * 1024;

  // The data run of an item with data; `what` names it in error messages.
  RunReader(const ItemLocation& loc, std::string what);

  std::uint64_t Length() const { return length_; }

  // Copies the bytes at [offset, offset + n) of the run into `out`, cut at
  // the run's end; returns how many were copied. `file` must be the
  // container the location came from.
  std::size_t Read(ContainerFile& file, std::uint64_t offset, unsigned char* out, std::size_t n);

 private:
  std::uint64_t length_;
  std::string what_;
  std::map<std::uint64_t, std::uint64_t> marks_;  // run offset -> file position there
};

}  // namespace omf::container
