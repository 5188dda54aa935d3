// The rollback journal of an in-place replay: the old bytes of every range
// a replay is about to overwrite, kept beside the container's real file as
// "<real path>-journal" (links resolved, so every path that reaches the
// container finds it) while the writes are under way.
//
// A replay writes the journal whole (an anonymous file, synced, then linked
// under its name, so a journal that exists is complete), then writes the
// container, syncs it, and removes the journal. A journal found later means
// the replay did not finish: opening the container (ContainerFile::Open)
// rolls it back before anything reads it.
//
// A journal belongs to one file. It records the file's identity (device
// and file number), its size and a checksum of the start of its first
// block (which a replay never writes), and checksums of the old bytes and
// of the new bytes the replay was writing, for each piece of a range that
// lies in one 4 KiB page of the file (a write that a kill or a power cut
// interrupts leaves each page old or new). A rollback checks all of it,
// and every range of the container, before it writes anything: it writes
// only into the journal's own file, and only where each piece holds its
// old or its new bytes. Anything else is refused, with journal and
// container left as they are.
//
// Layout, little-endian 64-bit words after the 8-byte magic "OMFJRNL2" (the
// digit is the layout's version): the container's device and file number,
// its size, the checksum of its first block's start, the number of ranges,
// their bytes in all, their pieces in all, the state (0 as written; 1 once
// a rollback has begun writing, after which a piece may hold any mix of
// its bytes), and the checksum of the header before it. Then each range:
// its file position, its length (at least 1), its old bytes, and for each
// of its pieces the checksum of the old bytes and that of the new bytes
// (each taken over the bytes, then the piece's position and length).
// Bytes past the last range mean nothing: a journal written over the
// container's undo record (JournalWriter) keeps up to 1 GiB of what that
// record held beyond its own end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/checksum.h"
#include "container/container_file.h"
#include "platform/interrupt.h"
#include "platform/replacing_file.h"
#include "platform/serial_worker.h"
#include "platform/step_writer.h"

namespace omf::container {

// "<real path>-journal" for the file that `container_path` reaches; the
// path as given, with "-journal", where nothing is there.
std::string JournalPath(const std::string& container_path);

class JournalWriter {
 public:
  // A journal for `file`, which must stay open and unwritten until Seal.
  // `reuse`: a file that becomes worthless once this journal is used (the
  // container's undo record), whose blocks the journal may take over
  // (ReplacingFile); ReusedFile() tells whether it did, and it is gone
  // from then on.
  explicit JournalWriter(ContainerFile& file, const std::string& reuse = {});

  bool ReusedFile() const { return file_out_.Reused(); }

  // Records the current bytes at [pos, pos + len), which the replay
  // overwrites with the next `len` bytes given to Replacement.
  //
  // The checks of a rollback take each piece of a range (its part in one
  // 4 KiB page) as old or new, so every piece must be written by one write
  // of the replay: Save starts a range of its own for the bytes of a write
  // of their own; SaveMore is for bytes that the same write goes on with
  // (the next payload of a run written through consecutive blocks), and
  // joins the range before it when it follows it, also across the link
  // between two consecutive blocks, whose bytes stay as they are, up to a
  // length; past it, the next range begins with the link.
  void Save(std::uint64_t pos, std::uint64_t len);
  void SaveMore(std::uint64_t pos, std::uint64_t len);
  // The bytes the replay will write at the range saved last, in order.
  void Replacement(const unsigned char* data, std::size_t len);
  // Completes the journal, syncs it and gives it its name; from here on a
  // failure leaves a journal that rolls the container back.
  void Seal();

 private:
  // Hands the range under way on: a long one to saver_, which reads its
  // old bytes while the next range's new bytes are summed here.
  void FlushRange();
  // Adds the range's head, old bytes and checksums to the journal.
  void WriteRange(std::uint64_t pos, std::uint64_t len, const std::vector<std::uint64_t>& new_sums);
  // Adds bytes to the journal; writes out_ each time it is full.
  void Append(const unsigned char* data, std::size_t len);
  void WriteOut();
  // Sums the next new bytes of the current range, piece by piece.
  void AddNew(const unsigned char* data, std::size_t len);
  void CloseNewPiece();
  void ReserveNewSums();

  ContainerFile& file_;
  ReplacingFile file_out_;
  // The journal's bytes are gathered in out_ (a buffer of steps_) and
  // written a step at a time. WriteRange, which alone uses these, runs on
  // saver_'s thread or, once saver_ is idle, on the caller's.
  std::unique_ptr<StepWriter> steps_;  // goes before file_out_
  std::span<unsigned char> out_;
  std::size_t used_ = 0;       // bytes of out_ in use
  std::uint64_t written_ = 0;  // bytes of the journal written
  std::uint64_t ranges_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t pieces_ = 0;
  // The range under way, whose new bytes are being summed.
  std::uint64_t range_pos_ = 0;
  std::uint64_t range_len_ = 0;
  std::vector<std::uint64_t> new_sums_;  // of the current range's pieces so far
  Checksum64 new_sum_;                   // of its piece under way
  std::uint64_t new_summed_ = 0;         // bytes given to it in all
  std::unique_ptr<SerialWorker> saver_;  // last: stopped before the rest goes
};

// Puts the old bytes of the journal at `journal_path` back into
// `container`, syncs it and removes the journal; writes only ranges that do
// not hold their old bytes already. Everything is checked first: a journal
// that is not a complete, undamaged journal of this very file, or a range
// that holds neither its old nor its new bytes, raises an Error naming the
// container and the journal, and nothing is written. A failure while
// writing raises an Error naming both too; the journal then stays, and the
// next rollback finishes the work. `interrupt` is checked while checking
// and writing (Interrupted); none right after a failed replay, which must
// be undone.
void RollBackFromJournal(FileStream& container, const std::string& journal_path,
                         const InterruptFlag* interrupt = nullptr);

// For a run that writes nothing: checks the journal at `journal_path` as
// RollBackFromJournal does (raising the same errors) and makes the reads
// of `container` show the bytes the rollback would put back, without
// writing anything (FileStream::SetReadPatch; the stream is Patched()
// from then on, also where no byte needs to go back, so that callers know
// the journal beside it is the pending one).
void ShowRolledBack(FileStream& container, const std::string& journal_path, const InterruptFlag* interrupt = nullptr);

// Removes the journal of a finished replay (its container is synced).
void RemoveJournal(const std::string& journal_path);

// Opens the container at `path` in `mode` (the part of ContainerFile::Open
// before the header is read). When an unfinished replay left its journal,
// rolls the container back first and tells options.notice ("Rolled back an
// unfinished replay of <path>"); the journal is looked for once the file
// is open and locked, so a replay cannot slip in between. A journal that
// cannot be rolled back, or a container that cannot be written while it
// has one (a read-only medium), refuses the container: "Cannot open file
// <path>: an unfinished replay left the journal <journal>, which cannot be
// rolled back: ..." with what to do.
FileStream OpenRecovered(const std::string& path, OpenMode mode, const ContainerFile::OpenOptions& options);

// Rolls back an unfinished replay of the container at `path`, as opening
// it would, for a caller that opens it itself. With `dry_run` the journal
// is only checked, and `notice` is told that it would be rolled back
// (a caller that reads the container then opens it with write_nothing).
void RecoverContainer(const std::string& path, const std::function<void(const std::string&)>& notice,
                      bool dry_run = false, const InterruptFlag* interrupt = nullptr);

}  // namespace omf::container
