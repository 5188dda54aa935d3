// The names of the item files of one extraction run, free of clashes.
//
// The first item with a given ItemId keeps "<ID>.dat". Another item with
// the same id, in the same container or in a later one of the run, gets
// "<ID>-2.dat", "<ID>-3.dat", ... (the first number not yet used in this
// run). Entries that name the same item record of the same container share
// its file, across the whole run: a container given twice (the same file,
// by identity, through one path or two) names its items as it did the
// first time, and its item files are written once. So a single container
// without repeated ids is named exactly as before, and no item file of a
// run overwrites another one of the same run. Files left by an earlier run
// do not count: they are replaced.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "container/verify.h"
#include "platform/paths.h"

namespace omf::container {

// Safe to use from several threads.
class ItemNaming {
 public:
  // A name for a new item of `item_id`, not handed out before in this run.
  std::string Claim(std::uint32_t item_id);
  // The name of the item record whose first entry is `record` in the
  // container `file`: the one it got earlier in this run, else a new one
  // for `item_id`.
  std::string NameRecord(const FileIdentity& file, std::uint32_t record, std::uint32_t item_id);
  // The item file of that record was written whole in this run; the
  // record's later entries share it.
  void MarkWritten(const FileIdentity& file, std::uint32_t record);
  // It was not put in place after all (its container failed): a later entry
  // of the record writes it again.
  void ForgetWritten(const FileIdentity& file, std::uint32_t record);
  bool Written(const FileIdentity& file, std::uint32_t record) const;

 private:
  struct Record {
    std::string name;
    bool written = false;
  };
  std::string ClaimLocked(std::uint32_t item_id);

  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> users_;  // names handed out per id
  std::map<std::pair<FileIdentity, std::uint32_t>, Record> records_;
};

// One file name per scanned entry of the container `file`, in order: empty
// for entries without data, the record's name for entries that share an
// item record (also with an entry of the same container earlier in the
// run). `selected(index)` false leaves an entry out (empty name, nothing
// claimed), and so does an index past its end.
std::vector<std::string> NameItemFiles(const ContainerScan& scan, const FileIdentity& file, ItemNaming& naming,
                                       const std::vector<bool>* selected = nullptr);

}  // namespace omf::container
