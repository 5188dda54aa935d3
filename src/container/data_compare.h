// Whether item files hold what their items' data runs hold, byte for byte.
//
// A replay compares the file of every item it would replace with the
// item's data run and leaves the unchanged ones alone; most items of a
// manifest replayed after one edit are unchanged, so the compare reads most
// of the container and of the item files. Each compare goes a step at a
// time through two small buffers that stay in the processor's cache (the
// run's bytes, then as many of the file's), on one thread: reading both
// ahead on threads of their own cost twice the processor time, the bytes
// moving between processors. The compares of a replay's items are made
// ahead of its plan on this thread and another (DataCompares), large
// items a piece at a time, so that both threads have work to the end.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/item_data_reader.h"
#include "container/verify.h"
#include "platform/file_stream.h"
#include "platform/large_buffer.h"

namespace omf::container {

// The memory of one compare at a time.
class CompareBuffers {
 public:
  static constexpr std::size_t kStep = std::size_t{256} << 10;
  CompareBuffers() : run_(kStep), mine_(kStep) {}

  RunChunk& Run() { return run_; }                // the run's bytes
  unsigned char* Mine() { return mine_.data(); }  // as many of the file's

 private:
  RunChunk run_;
  LargeBuffer mine_;
};

// Whether `source`, read from its Position(), holds the item's data run
// byte for byte (it must hold DataSize bytes at least); where it does, the
// whole run has been read, and so checked, and with `check_all` also where
// it does not. Raises CorruptContainer for a bad link, "Stream read error"
// for a file shorter than planned, Interrupted. Reads `file` only through
// its stream, so that compares on several threads may share it while
// nothing else uses it.
bool SameAsRun(ContainerFile& file, const ScannedEntry& e, FileStream& source, CompareBuffers& buffers,
               bool check_all = false);

// Whether the item files at `a` and `b` hold the same bytes: the same file
// (through any path), or two files of one size whose bytes are equal.
// Raises "Cannot open file %s" and "Stream read error".
bool SameItemFiles(const std::string& a, const std::string& b);

// The compares of a replay made ahead: for each entry that is the first to
// name its item (of type 2, 25 or 90) and names an item file of the item's
// DataSize, whether the file holds the run (as SameAsRun tells; the whole
// run read and checked either way), or what the compare raised. Nothing
// else may use `file` while the constructor runs.
//
// An item of at least two pieces of `piece_bytes` is compared a piece at a
// time, on both threads. A piece after the first starts where it would if
// the run went through consecutive blocks, as the runs of a written
// container do, without a walk of the links before it; each piece checks
// that its run went on straight and that the run goes on, by its last
// link, where the next piece started. An item whose pieces cannot vouch
// for that, or that met any fault, is compared again whole, along its
// links, so its result and its fault are those of SameAsRun.
class DataCompares {
 public:
  static constexpr std::uint64_t kPieceBytes = std::uint64_t{8} << 20;

  struct Wanted {
    const ScannedEntry* entry = nullptr;
    std::string path;
  };
  DataCompares(ContainerFile& file, const std::vector<Wanted>& wanted, std::uint64_t piece_bytes = kPieceBytes);

  // The result for the entry and file, where it was compared: raises what
  // the compare raised. Empty where it was not.
  std::optional<bool> Result(const ScannedEntry& e, const std::string& path) const;

  // Whether the entry's data run was read to its end, and so checked (a
  // compare ahead reads a run it finds changed to its end too).
  bool RunChecked(const ScannedEntry& e) const;

  // For the compares made later, on this thread.
  CompareBuffers& Buffers() { return buffers_[0]; }

 private:
  struct Outcome {
    std::string path;
    bool compared = false;
    bool same = false;
    std::exception_ptr failure;
  };
  std::vector<Outcome> outcomes_;  // by entry index
  std::vector<CompareBuffers> buffers_;
};

}  // namespace omf::container
