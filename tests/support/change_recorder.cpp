/*
 * Reads a folder's tree into a FileTree and turns the events a run reports through Done into
 * numbered FileOperations for the files under that folder. The constructor numbers the files that
 * were there before the run in path order, in two maps: open_ by identity and names_ by name. Done
 * looks each event's file up in those maps, gives new files the next number, and keeps names_
 * current on rename, link and removal. Events it cannot place become problems rather than
 * operations. One mutex guards all state, and Operations and Problems hand out copies taken under
 * it.
 */
#include "support/change_recorder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/error.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace omf::testing {
namespace fs = std::filesystem;
namespace {

// Turns native separators into '/', so on a system whose separator is a backslash "d\f" becomes
// "d/f"; where the separator is already '/', nothing changes.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), kPathSeparator, '/');
  return path;
}

}  // namespace

std::string UnderRoot(const std::string& root, const std::string& relative) {
  // An empty relative path stands for the folder itself, so the root is returned unchanged.
  return relative.empty() ? root : JoinPath(root, Native(relative));
}

FileTree ReadTree(const std::string& root) {
  FileTree tree;
  const fs::path base = NativePath(root);
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    const std::string relative = Slashed(Utf8Path(entry.path().lexically_relative(base)));
    // symlink_status does not follow links, so a symbolic link is neither folder nor regular file
    // and falls to the error branch.
    const auto status = entry.symlink_status();
    if (fs::is_directory(status)) {
      tree.folders.insert(relative);
    } else if (fs::is_regular_file(status)) {
      const std::string path = UnderRoot(root, relative);
      const auto identity = IdentityOf(path);
      // A regular file whose identity cannot be read stops the whole read, since the recorder
      // needs identities to follow open files.
      if (!identity) throw std::runtime_error("no identity for " + path);
      tree.files[relative] = {*identity, ReadFileBytes(path)};
    } else {
      throw std::runtime_error("neither folder nor regular file: " + Utf8Path(entry.path()));
    }
  }
  return tree;
}

ChangeRecorder::ChangeRecorder(std::string root, const FileTree& before)
    : root_(std::move(root)), root_key_(NameKey(root_ + kPathSeparator)) {
  // files is ordered by path, so numbers follow path order: with "a" and "b/c" present, "a" is 0
  // and "b/c" is 1, and the run's new files start at 2.
  for (const auto& [path, file] : before.files) {
    open_[file.identity] = next_file_;
    names_[path] = next_file_++;
  }
}

std::optional<std::string> ChangeRecorder::Relative(std::string_view path) const {
  const std::string key = NameKey(std::string(path));
  // The folder itself maps to "", while the path with the separator appended is the one the prefix
  // test would accept.
  if (key + kPathSeparator == root_key_) return std::string();
  if (!key.starts_with(root_key_)) return std::nullopt;
  // The folder's prefix is cut off and the rest slashed; with root "/t/r", the path "/t/r/d/f"
  // gives "d/f".
  return Slashed(std::string(path.substr(root_key_.size())));
}

int ChangeRecorder::Known(const FileStream* file) const {
  // Events with no stream have no identity to look up, so they count as unknown.
  if (file == nullptr) return -1;
  const auto it = open_.find(file->Identity());
  return it == open_.end() ? -1 : it->second;
}

int ChangeRecorder::NameOf(const std::string& path) const {
  const auto it = names_.find(path);
  return it == names_.end() ? -1 : it->second;
}

int ChangeRecorder::MakeFile(const FileStream* file) {
  // A new file: an identity the record knew belongs to a file that is
  // gone (its number is used again by the system).
  open_[file->Identity()] = next_file_;
  // The identity now maps to the new number, replacing any number it had before.
  return next_file_++;
}

void ChangeRecorder::Done(const FileEvent& event) {
  using Kind = FileOperation::Kind;
  // Events may arrive from several threads; the lock keeps the maps, the counter and both lists
  // consistent for each event.
  std::lock_guard lock(mutex_);
  const std::optional<std::string> path = Relative(event.path);
  const std::optional<std::string> to = Relative(event.to);
  FileOperation op{};
  try {
    switch (event.change) {
      case FileChange::kCreated:
      case FileChange::kCreatedUnnamed:
        // Creations outside the folder are ignored without a problem, as are the other path-based
        // events below.
        if (!path) return;
        op.kind = event.change == FileChange::kCreated ? Kind::kCreate : Kind::kCreateUnnamed;
        op.file = MakeFile(event.file);
        // An unnamed file gets a number but no entry in names_, so only writes through its open
        // stream can reach it.
        if (op.kind == Kind::kCreate) names_[*path] = op.file;
        op.path = *path;
        break;
      case FileChange::kOpenedForWriting:
        if (!path) return;
        op.kind = Kind::kOpen;
        op.file = Known(event.file);
        op.path = *path;
        if (op.file < 0) {
          problems_.push_back("opened for writing, not known: " + *path);
          return;
        }
        break;
      case FileChange::kWritten:
        op.kind = Kind::kWrite;
        op.file = Known(event.file);
        // Writes to files the record does not know, such as files outside the folder, are dropped
        // silently.
        if (op.file < 0) return;
        op.position = event.position;
        // Scattered pieces are joined in order into one buffer, so one event gives one write.
        for (const auto& piece : event.pieces) {
          const auto* bytes = static_cast<const unsigned char*>(piece.data);
          op.data.insert(op.data.end(), bytes, bytes + piece.size);
        }
        break;
      case FileChange::kResized:
      case FileChange::kFileSynced:
        op.kind = event.change == FileChange::kResized ? Kind::kResize : Kind::kSyncFile;
        op.file = Known(event.file);
        if (op.file < 0) return;
        op.position = event.position;
        break;
      case FileChange::kFolderSynced:
        if (!path) return;
        op.kind = Kind::kSyncFolder;
        op.path = *path;
        break;
      case FileChange::kFileSystemSynced:
        op.kind = Kind::kSyncAll;
        break;
      case FileChange::kRenamed:
        if (!path && !to) return;
        // With exactly one side outside the folder, the record cannot follow the file, so this is
        // reported as a problem.
        if (!path || !to) {
          problems_.push_back("moved across the folder's edge: " + std::string(event.path) + " to " +
                              std::string(event.to));
          return;
        }
        op.kind = Kind::kRename;
        op.file = NameOf(*path);
        if (op.file < 0) {
          problems_.push_back("renamed, not known: " + *path);
          return;
        }
        // The old name is erased and the target name set, so a file that held the target name
        // loses it to the renamed file.
        names_.erase(*path);
        names_[*to] = op.file;
        op.path = *path;
        op.to = *to;
        break;
      case FileChange::kLinked:
        if (!to) return;
        op.kind = Kind::kLink;
        // The file is found by the open stream's identity if there is one, otherwise by the source
        // name, and otherwise it is unknown.
        op.file = event.file != nullptr ? Known(event.file) : path ? NameOf(*path) : -1;
        if (op.file < 0) {
          problems_.push_back("linked, not known: " + *to);
          return;
        }
        names_[*to] = op.file;
        op.to = *to;
        break;
      case FileChange::kRemoved:
        if (!path) return;
        op.kind = Kind::kRemove;
        op.file = NameOf(*path);
        op.path = *path;
        if (op.file >= 0) {
          names_.erase(*path);
        } else {
          // An unknown name is taken as a folder, and every name below it goes: removing "d" drops
          // "d/f" and "d/g/h" but keeps "dx".
          std::erase_if(names_, [&](const auto& name) { return name.first.starts_with(*path + "/"); });
        }
        break;
      case FileChange::kFolderCreated:
        if (!path) return;
        op.kind = Kind::kMakeFolder;
        op.path = *path;
        break;
    }
  } catch (const Error& e) {
    // The identity lookups in Known and MakeFile can raise Error; the event is then reported as a
    // problem, not recorded.
    problems_.push_back(std::string("cannot tell a file's identity: ") + e.what());
    return;
  }
  // Reached only through a break, so early returns record nothing.
  operations_.push_back(std::move(op));
}

std::vector<FileOperation> ChangeRecorder::Operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::string> ChangeRecorder::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

}  // namespace omf::testing
