// The rollback journal of an in-place replay: the old bytes of every range
// a replay is about to overwrite, kept beside the container as
// "<container>-journal" while the writes are under way.
//
// A replay writes the journal whole (an anonymous file, synced, then linked
// under its name, so a journal that exists is complete), then writes the
// container, syncs it, and removes the journal. A journal found later means
// the replay did not finish: the container is rolled back from it before
// anything else reads it.
//
// Layout, little-endian: "OMFJRNL1", the container's size (u64), the number
// of ranges (u64) and their bytes in all (u64); then each range: its file
// position (u64), its length (u64) and its old bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "container/container_file.h"
#include "platform/buffered_writer.h"
#include "platform/replacing_file.h"

namespace omf::container {

std::string JournalPath(const std::string& container_path);

class JournalWriter {
 public:
  // A journal for `file`, which must stay open and unwritten until Seal.
  explicit JournalWriter(ContainerFile& file);

  // Records the current bytes at [pos, pos + len). A range that continues
  // the previous one (also across the link between two consecutive blocks)
  // joins it.
  void Save(std::uint64_t pos, std::uint64_t len);
  // Completes the journal, syncs it and gives it its name; from here on a
  // failure leaves a journal that rolls the container back.
  void Seal();

 private:
  void FlushRange();

  ContainerFile& file_;
  ReplacingFile out_;
  std::optional<BufferedWriter> writer_;
  std::uint64_t ranges_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t range_pos_ = 0;
  std::uint64_t range_len_ = 0;
};

// Puts the old bytes of the journal at `journal_path` back into
// `container`, syncs it and removes the journal. Raises an Error naming the
// journal when it is not a complete journal of this container or cannot be
// applied; the journal then stays.
void RollBackFromJournal(FileStream& container, const std::string& journal_path);

// Removes the journal of a finished replay (its container is synced).
void RemoveJournal(const std::string& journal_path);

// Before a container is opened: when an unfinished replay left its
// journal, rolls the container back and tells `notice` ("Rolled back an
// unfinished replay of <path>"). With `dry_run` the journal is only
// checked, and `notice` is told that it would be rolled back. A journal
// that cannot be rolled back refuses the container: "Cannot open file
// <path>: ..." naming the journal.
void RecoverContainer(const std::string& path, const std::function<void(const std::string&)>& notice,
                      bool dry_run = false);

}  // namespace omf::container
