// Container rebuild: a new container with the source's header block,
// directory entries and auxiliary items, every item laid out afresh with
// the block writer and free to change its length.
//
// Layout of the result: header block; the items in directory order, packed
// (record 24 + data header 12 + data, head length 36); the directory; the
// root group (descriptor header 12, its body 8, root record 32); the item
// of AuxOffsetB; the item of AuxOffsetA. The last four begin at block
// starts and the file is a whole number of blocks.
//
// An item whose plan names an existing file takes that file's bytes with
// every 0xD0 stored as 0x50 and one 0 byte added when the last byte is not
// 0 (an empty file is stored as a single 0 byte); a file that held 0xD0
// bytes is named in a notice that counts them. Otherwise the item keeps
// its data from the source, with a warning when the plan named a file; a
// plan that keeps it looks up no file.
//
// The result is streamed to a temporary file beside the target and renamed
// over it only when complete; on any error no file is left and the source
// is never written. Only the directory is held in memory.
#pragma once

#include <cstdint>
#include <string>

#include "container/container_file.h"
#include "container/plan.h"
#include "container/replay_report.h"

namespace omf::container {

// Smallest BlockSize the rebuild accepts: the 52-byte root group must fit
// one block's payload.
inline constexpr std::uint32_t kMinRebuildBlockSize = 60;

struct RebuildResult {
  std::uint32_t from_file = 0;
  std::uint32_t kept = 0;
  std::uint32_t missing = 0;  // planned item files that do not exist (kept, with a warning)
};

// Reads `source` (any open mode), asks for the plan once the container is
// checked, and writes the new container to `target_path`.
//
// Errors, all raised before the target is touched: a BlockSize below 60 or
// an item whose type is not 2 ("Cannot rebuild ..."), those of the plan
// source, CorruptContainer, "Cannot create file %s" for a target that is
// the source itself, one of the run's inputs, one of the item files, a
// target another container of the run was rebuilt into, or not a regular
// file; then "Cannot open file %s" for an item file, "Stream read error",
// "Stream write error", Interrupted. A dry run makes the same checks,
// writes nothing, and reports an item whose file holds its bytes already
// as unchanged.
RebuildResult RebuildContainer(ContainerFile& source, const std::string& target_path, const PlanSource& plan,
                               ReplayObserver& observer, const ReplayOptions& options = {});

}  // namespace omf::container
