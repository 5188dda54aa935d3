// The files of one batch (an extraction's item files), made durable
// together and put in place only once they are.
//
// A file whose name is free is created under that name. Where the name is
// taken (a file of an earlier extraction, perhaps edited since; a link),
// what is there stays until Commit: the new file is written beside it under
// a temporary name (platform/temp_names.h) and renamed over it only once
// every file of the batch is on the disk. So at every moment, a kill or a
// power cut included, each name holds its old file or its new one whole,
// never nothing or a part of one; and whatever is written after Commit (a
// manifest naming the files) reaches the disk after them.
//
// Commit flushes the file system once (platform/file_system_flush.h), then
// renames the staged files and flushes their folders. A staged file that is
// not put in place (an error, an early end) is removed, and the file at its
// name stays as it was. The calls may come from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_stream.h"
#include "platform/pending_files.h"

namespace omf {

class StagedFiles {
 public:
  // Every file on the disk that is not yet whole and in place is listed in
  // `pending` (may be null), so that a forced exit removes it.
  explicit StagedFiles(PendingFiles* pending = nullptr) : pending_(pending) {}
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  // Removes the staged files that were not put in place, and a file under
  // its own name that was never closed whole.
  ~StagedFiles();

  // A new file for `path`, locked, without sharing, whose errors name
  // `path`. A file held by another opener, a folder or a FIFO at the name
  // is refused with "Cannot create file %s"; a link there is replaced by
  // the new file at Commit, never followed.
  FileStream Create(const std::string& path);
  // `file`, made by Create, holds all its bytes: flushes it where the system
  // needs that (FlushBeforeClose) and closes it. Raises "Stream write
  // error"; the caller then discards it.
  void Close(FileStream& file);
  // What Create made for `path` goes: the new file under its name, or the
  // staged one (the file at the name stays as it was). Never raises.
  void Discard(const std::string& path) noexcept;
  // The staged file for `path` goes, and the file at the name stays as it
  // was; a new file under its own name stays too. True when a staged file
  // went. Never raises.
  bool Withdraw(const std::string& path) noexcept;

  // Makes every file closed so far durable, with one flush of the file
  // system, then renames the staged ones into place and flushes their
  // folders. With `flush_all` false the flush is made only when staged files
  // wait for it: for a batch whose other files nothing will name. Raises
  // "Stream write error" naming the folder when the flush fails, and
  // "Cannot create file %s" when a rename does; the staged files not yet in
  // place stay staged, and go with the destructor.
  void Commit(bool flush_all = true);

  // How many files Commit has put in place over files that were there.
  std::uint64_t Replaced() const;

 private:
  struct File {
    std::string disk;    // where it is written: its path, or a temporary name beside it
    bool whole = false;  // closed with all its bytes
  };

  mutable std::mutex mutex_;
  PendingFiles* pending_;
  std::map<std::string, File> files_;  // by path, until Commit
  std::set<std::string> folders_;      // of the files closed since the last Commit
  std::uint64_t replaced_ = 0;
};

}  // namespace omf
