// The undo record: what takes the last in-place replay of a container
// back, kept beside the container's real file as "<real path>-undo" (links
// resolved, as the journal's name is; a name that no opening of the
// container takes for an unfinished replay's journal).
//
// It is made from the replay's own journal, which holds what it needs: the
// old bytes of every range the replay wrote, checksums of the old and of
// the new bytes of each piece of a range that lies in one 4 KiB page, the
// container's identity (device and file number), its size and a checksum
// of the start of its first block, which no replay writes. Once the
// container is written and synced, the journal is renamed to the record's
// name, replacing the record of an earlier replay, and its header is
// marked as an undo record ("OMFUNDO1", layout in container/format.h); only
// then is it one. It is never rolled back by itself: only UndoLastReplay
// uses it. It costs the old bytes of every range the replay changed, plus
// 80 bytes of header and 16 bytes per range and per piece.
//
// A replay that writes nothing leaves the record as it is; one that writes
// replaces it; a rebuild that writes a container removes the record beside
// it; an undo removes the record it used; ForgetUndo removes it.
//
// Undoing checks everything first: the record whole and undamaged, the
// container the record's own file (the same identity), of the same size,
// with the same first block, and every piece of every range holding the
// bytes the replay wrote there, byte for byte as far as the checksums
// tell. Bytes the replay did not write are not looked at. Then the old
// bytes go back through the rollback journal like any in-place write (all
// or nothing, a kill rolled back at the next opening), the container is
// synced, and the record is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/interrupt.h"

namespace omf::container {

// "<real path>-undo" for the file that `container_path` reaches; the path
// as given, with "-undo", where nothing is there.
std::string UndoRecordPath(const std::string& container_path);

// Whether the container at `container_path` has an undo record (a regular
// file at its name; whether it still fits is found by UndoLastReplay).
bool HasUndoRecord(const std::string& container_path);

// Makes the journal of a finished, synced replay the container's undo
// record. Raises an Error when it cannot; what it left at either name is
// then the caller's to remove.
void KeepJournalForUndo(const std::string& journal_path, const std::string& record_path);

// Removes the undo record of the container at `container_path`: true when
// there was one. Raises "Cannot remove the undo record %s: <reason>".
bool ForgetUndo(const std::string& container_path);

// An undo that is refused because the record does not fit the container
// (or is not there): nothing was written.
class UndoRefused : public Error {
 public:
  using Error::Error;
};

struct UndoOptions {
  bool dry_run = false;  // check everything, write nothing
  // Checked while checking and writing (Interrupted: the container is as
  // it was).
  const InterruptFlag* interrupt = nullptr;
  // Told of an unfinished replay rolled back when the container is opened.
  std::function<void(const std::string&)> notice;
};

struct UndoResult {
  std::string record;        // the undo record's path
  std::uint64_t ranges = 0;  // written back (or that would be)
  std::uint64_t bytes = 0;
};

// Takes the last in-place replay of the container at `container_path` back
// (see above). Raises UndoRefused ("Cannot undo the last replay of
// <path>: <what does not fit>; nothing was written"), Errors of opening the
// container and of the writes ("...; rolled back: <path> is as it was"),
// or Interrupted.
UndoResult UndoLastReplay(const std::string& container_path, const UndoOptions& options = {});

}  // namespace omf::container
