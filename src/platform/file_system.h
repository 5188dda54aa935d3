// What the layers above need of the file system besides streams: what is
// at a name, removing a file, folders, the current folder, absolute paths.
// Paths are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace omf {

enum class EntryKind {
  kNone,  // nothing there (or nothing that can be looked at)
  kRegularFile,
  kFolder,
  kLink,   // a symbolic link (on Windows any reparse point), not followed
  kOther,  // a FIFO, a device, a socket
};

// What the file system has at `path`; a link is not followed.
EntryKind EntryKindOf(const std::string& path);

// Removes the file or link at `path`: true when nothing is there any more
// (also when nothing was); else false, with the system's reason in
// `reason` when it is given.
bool RemoveFile(const std::string& path, std::string* reason = nullptr);

// Renames the file at `from` to `to` in the same folder, replacing
// whatever file is at `to` (a link there is replaced, not followed), and
// flushes the folder's entries; on Windows the move is written through.
// True when done; else false, with the system's reason in `reason`.
bool RenameFile(const std::string& from, const std::string& to, std::string* reason = nullptr);
// RenameFile without the flush of the folder's entries: for many renames in
// one folder, followed by one SyncFolder (platform/file_stream.h). On
// Windows, where each move is written through, the same as RenameFile.
bool RenameFileUnsynced(const std::string& from, const std::string& to, std::string* reason = nullptr);

// Removes the regular file at `path` unless another opener holds it (the
// lock every opening of this program takes, platform/file_stream.h): true
// when it was removed. A link, a folder or anything else at the name is
// left alone, and so is a file that cannot be opened.
bool RemoveFileUnlessHeld(const std::string& path);

// When the file at `path` (a link not followed) was last written, as a
// count that only compares with others of this system: none when nothing
// is there.
std::optional<std::int64_t> ModifiedAt(const std::string& path);

// Creates `folder` and every missing folder above it: true when it is
// there afterwards; else false, with the system's reason in `reason`.
bool CreateFolders(const std::string& folder, std::string& reason);

// The process's current folder: "" when it cannot be read (it was
// removed), with the system's reason in `reason` when it is given.
std::string CurrentFolder(std::string* reason = nullptr);

// `path` made absolute against the current folder and normal: "." and
// ".." parts resolved as text, separators native, no repeated ones. ""
// with the reason when the current folder cannot be read.
std::string MakeAbsolute(const std::string& path, std::string& reason);

// The path of the file that `path` leads to: absolute, with every symbolic
// link on the way resolved (on Windows also junctions; in the file
// system's own spelling of the names), so that every path that reaches a
// file gives the same text. "" with the system's reason in `reason` when
// nothing is there or the path cannot be resolved.
std::string RealPath(const std::string& path, std::string& reason);

// The names of the entries of `folder`, in no particular order ("." and
// ".." left out); none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
// The same, but nothing at all (not an empty list) when the folder cannot
// be read to its end.
std::optional<std::vector<std::string>> ListFolder(const std::string& folder);

// The largest size this process may write a file up to (`ulimit -f`):
// a write that would end past it fails with "File too large". UINT64_MAX
// when there is no limit, and always on Windows.
std::uint64_t FileSizeLimit();

}  // namespace omf
