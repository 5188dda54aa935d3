// Path text helpers and file identities. Paths are UTF-8 text, joined with
// the native separator: "/" on POSIX systems, "\" on Windows. A path is
// split at its last separator; on Windows "/" separates too, and the
// file-name part is the text after the last "\", "/" or ":".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace omf {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// folder + separator + name, as they stand (a folder ending in a separator
// gives two in a row).
std::string JoinPath(const std::string& folder, const std::string& name);
// The text after the last separator (the whole path when it has none).
std::string FileNamePart(const std::string& path);
// The folder part of a path: "." when it has none; a root keeps its
// separator ("/", "C:\").
std::string FolderPart(const std::string& path);
// Whether the file system has any entry (file, folder, link, any kind) at
// `path`; a link is not followed.
bool PathExists(const std::string& path);
// `path` as it stands when absolute, else `folder` joined with it (on
// Windows a path that starts at the root of the current drive, "\x",
// takes the drive of `folder`).
std::string ResolveAgainst(const std::string& folder, const std::string& path);

// Names made from another file's name (its journal, its backups, the
// temporary files it is written through) stay within the file systems'
// limit on the length of one name: 255 bytes on POSIX systems, 255 UTF-16
// units on Windows. Lengths are counted in UTF-8 bytes, which keeps within
// both, and a name that would be longer is shortened the same way every
// time, so that it is made again from the same file's name.
inline constexpr std::size_t kMaxNameLength = 255;
// `name` as it is when it is at most `room` bytes long; else its beginning,
// cut between characters, then "~" and sixteen hexadecimal digits of a
// hash of the whole name, `room` bytes at most.
std::string FitName(const std::string& name, std::size_t room);
// `path` with `suffix` appended to its file name ("-journal", ".bak.1"),
// the file name shortened by FitName where the whole would pass the limit.
std::string CompanionPath(const std::string& path, const std::string& suffix);

// `path` as the file system compares names, for telling whether two paths
// name the same entry where the entry may not exist yet: on Windows, whose
// file systems do not tell letter case apart, in capitals; elsewhere as it
// is. Paths compared so must both be absolute and normal.
std::string NameKey(const std::string& path);

// Which file a path leads to, links followed: two paths name the same file
// exactly when their identities are equal (device and inode; on Windows
// the volume's serial number and the file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file at `path`; none when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The files a run reads, so that no output of the run replaces one of them.
class InputFiles {
 public:
  // Adds the file at `path`, if there is one.
  void Add(const std::string& path);
  void Add(const FileIdentity& identity) { files_.insert(identity); }
  // Whether `path` leads to one of the inputs (through links too).
  bool Contains(const std::string& path) const;
  // Raises "Cannot create file %s" when `output` is one of the inputs.
  void CheckOutput(const std::string& output) const;
  // CheckOutput for each of `names` in `folder`, in order. Only a name that
  // is there can lead to an input: the folder is listed once and only the
  // names found in it are looked up (compared without regard to case,
  // which some file systems ignore), instead of one look-up per name.
  void CheckOutputsIn(const std::string& folder, const std::vector<std::string>& names) const;

 private:
  std::set<FileIdentity> files_;
};

}  // namespace omf
