/*
 * Finds, restores and writes the numbered backups of a container, all named by BackupName.
 * BackUpContainer copies the container to the first free name through a ReplacingFile created new.
 * NewestBackupPath picks the latest modified backup. RestoreBackup scans the backup as a
 * container, rolls back any unfinished replay, then copies the backup over the container's real
 * file and removes its undo record. Both copies go in 1 MiB steps with an interrupt check before
 * each.
 */
#include "container/backup.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "container/journal.h"
#include "container/undo_record.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"

namespace omf::container {
namespace {

std::string BackupName(const std::string& container_path, unsigned k) {
  // Number 0 takes the bare ".bak" suffix and any other k takes ".bak.<k>"; CompanionPath joins
  // the suffix to the container's name.
  return CompanionPath(container_path, ".bak" + (k == 0 ? std::string() : "." + std::to_string(k)));
}

// The number of the backup name `name` in `folder`, if it is one.
std::optional<unsigned> BackupNumber(const std::string& container_path, const std::string& name) {
  const std::string first = FileNamePart(BackupName(container_path, 0));
  if (name == first) return 0u;
  // The length cap leaves at most nine digits, so stoul below cannot overflow.
  if (!name.starts_with(first + ".") || name.size() > first.size() + 10) return std::nullopt;
  const std::string digits = name.substr(first.size() + 1);
  // A leading zero is refused, so "bak.01" is not read as 1 and each number matches one name only.
  if (digits.empty() || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long k = std::stoul(digits);
  // Rebuilding the name from k and comparing keeps only names that are exactly the backup name for
  // that number.
  if (k > 0xFFFFFFFFul || FileNamePart(BackupName(container_path, static_cast<unsigned>(k))) != name) {
    return std::nullopt;
  }
  return static_cast<unsigned>(k);
}

Error CannotRestore(const std::string& path, const std::string& backup, const std::string& why) {
  return Error("Cannot restore " + path + " from the backup " + backup + ": " + why);
}

}  // namespace

std::optional<std::string> NewestBackupPath(const std::string& container_path) {
  // The numbers found in the folder, and those a name shortened to fit
  // (paths.h: FitName) hides from that look, from .bak on while they are there.
  std::set<unsigned> numbers;
  for (const std::string& name : FolderEntries(FolderPart(container_path))) {
    if (auto k = BackupNumber(container_path, name)) numbers.insert(*k);
  }
  // This probe stops at the first number whose name does not exist.
  for (unsigned k = 0; PathExists(BackupName(container_path, k)); ++k) numbers.insert(k);
  std::optional<std::string> newest;
  std::int64_t newest_time = 0;
  for (const unsigned k : numbers) {
    const std::string path = BackupName(container_path, k);
    // Links, folders and entries whose time cannot be read are skipped.
    if (EntryKindOf(path) != EntryKind::kRegularFile) continue;
    const auto time = ModifiedAt(path);
    if (!time) continue;
    // The set runs in ascending order and the test is >=, so of equal times the higher number
    // wins: .bak and .bak.1 both at time t give .bak.1.
    if (!newest || *time >= newest_time) {
      newest = path;
      newest_time = *time;
    }
  }
  return newest;
}

void RestoreBackup(const std::string& container_path, const std::string& backup_path, const RestoreOptions& options) {
  const EntryKind kind = EntryKindOf(backup_path);
  if (kind == EntryKind::kNone) throw CannotRestore(container_path, backup_path, SystemReason(ENOENT));
  if (kind != EntryKind::kRegularFile) {
    throw CannotRestore(container_path, backup_path,
                        kind == EntryKind::kLink ? "it is a symbolic link, which is not followed" : kNotRegularFile);
  }
  std::optional<ContainerFile> backup;
  try {
    // The backup is opened read-shared and scanned completely before the container is touched;
    // read errors become CannotRestore, while Interrupted passes through unchanged.
    backup.emplace(ContainerFile::Open(backup_path, OpenMode::kReadShared, {options.notice, options.interrupt}));
    ScanContainer(*backup);
  } catch (const Interrupted&) {
    throw;
  } catch (const Error& e) {
    throw CannotRestore(container_path, backup_path,
                        std::string("it is not a container that reads completely: ") + e.what());
  }
  std::string reason;
  const std::string real = RealPath(container_path, reason);
  // If the links cannot be resolved, the path as given is used.
  const std::string target = real.empty() ? container_path : real;
  // A journal left beside the container binds it to the file it is about
  // to replace: the unfinished replay is rolled back first (or refused).
  if (PathExists(JournalPath(target))) RecoverContainer(target, options.notice, options.dry_run, options.interrupt);
  if (options.dry_run) {
    // A dry run ends here; the recovery above was also told it is a dry run.
    CheckReplaceable(target);
    return;
  }
  ReplacingFile out(target);
  std::vector<unsigned char> buf(1 << 20);
  FileStream& in = backup->Stream();
  for (std::uint64_t pos = 0, size = in.Size(); pos < size;) {
    CheckInterrupt(options.interrupt);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, buf.size()));
    // A short read throws before Commit, so no partial copy takes the container's place.
    if (in.ReadAt(pos, buf.data(), want) != want) throw StreamReadError(backup_path);
    out.Stream().Write(buf.data(), want);
    pos += want;
  }
  out.Commit();
  // The undo record is removed only after the commit, as it belongs to the file just replaced.
  RemoveFile(UndoRecordPath(target));
}

std::string FreeBackupPath(const std::string& container_path) {
  unsigned k = 0;
  while (PathExists(BackupName(container_path, k))) ++k;
  return BackupName(container_path, k);
}

std::string BackUpContainer(ContainerFile& file) {
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    std::string path = FreeBackupPath(file.Path());
    try {
      ReplacingFile backup(path, ReplacingFile::Placement::kCreateNew);
      FileStream& out = backup.Stream();
      for (std::uint64_t pos = 0, size = file.FileSize(); pos < size;) {
        file.CheckInterrupt();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, buf.size()));
        if (file.Stream().ReadAt(pos, buf.data(), want) != want) {
          throw StreamReadError(file.Path());
        }
        out.Write(buf.data(), want);
        pos += want;
      }
      backup.Commit();
      return path;
    } catch (const Error&) {
      // Another program took the name meanwhile: the next free one.
      if (!PathExists(path)) throw;
    }
  }
}

}  // namespace omf::container
