/*
 * Models what a file tree may hold after a power cut or a kill at a chosen step of a recorded
 * operation list. The constructor walks the operations once and numbers files, existing ones first
 * and then each creation in order. It records per file the steps that change or sync its bytes and
 * its names over time, and per name-changing step the folders whose sync makes it durable. After
 * replays the name steps the cut allows, drops names under missing folders and fills each
 * surviving file's bytes. Key hashes a resulting state into one 64-bit value; Describe and
 * CutPoints name steps and choose them.
 */
#include "support/power_cut.h"

#include <algorithm>
#include <stdexcept>

namespace omf::testing {
namespace {

using Kind = FileOperation::Kind;

// Mixed keeps or drops pending changes separately for each 4096-byte page.
constexpr std::uint64_t kPage = 4096;

std::string Parent(const std::string& path) {
  const auto slash = path.rfind('/');
  // A path with no slash has an empty parent, which After treats as the top level.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// These steps change the name tree, and each one becomes a NameStep.
bool IsName(Kind kind) {
  return kind == Kind::kCreate || kind == Kind::kLink || kind == Kind::kRename || kind == Kind::kRemove ||
         kind == Kind::kMakeFolder;
}

// splitmix64: the same numbers on every system.
std::uint64_t Next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A number from 0 to `most`.
std::size_t UpTo(std::uint64_t& state, std::size_t most) { return static_cast<std::size_t>(Next(state) % (most + 1)); }

void Apply(Bytes& bytes, const FileOperation& op) {
  // A write past the end extends the file with zeros first; any other kind reaching here is a
  // resize to op.position, since only writes and resizes are listed as changes.
  if (op.kind == Kind::kWrite) {
    if (bytes.size() < op.position + op.data.size()) bytes.resize(op.position + op.data.size());
    std::copy(op.data.begin(), op.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(op.position));
  } else {
    bytes.resize(op.position);
  }
}

// What `op` (a write or a resize of a file `before` bytes long) leaves in
// [from, to) of `bytes`, which is long enough.
void ApplyWithin(Bytes& bytes, const FileOperation& op, std::uint64_t before, std::uint64_t from, std::uint64_t to) {
  // A write copies only the overlap of its span with [from, to). A resize zeroes the part from the
  // new size up to the size before it, so a shrink seen in a page reads as zeros there.
  if (op.kind == Kind::kWrite) {
    const std::uint64_t lo = std::max(from, op.position);
    const std::uint64_t hi = std::min(to, op.position + op.data.size());
    for (std::uint64_t i = lo; i < hi; ++i) bytes[i] = op.data[i - op.position];
  } else {
    const std::uint64_t hi = std::min(to, before);
    for (std::uint64_t i = std::max(from, op.position); i < hi; ++i) bytes[i] = 0;
  }
}

void Mix(std::uint64_t& hash, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  // One FNV-1a step per byte.
  for (std::size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 0x100000001B3u;
}

void Mix(std::uint64_t& hash, const std::string& text) {
  Mix(hash, text.data(), text.size());
  // A trailing zero byte separates strings, so ("ab","c") and ("a","bc") mix differently.
  Mix(hash, "", 1);
}

void Mix(std::uint64_t& hash, std::uint64_t word) { Mix(hash, &word, sizeof word); }

}  // namespace

std::uint64_t CrashState::Key() const {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const auto& folder : folders) Mix(hash, folder);
  // Mixing the count, and below each file's byte count, keeps the boundary between lists in the
  // hash.
  Mix(hash, folders.size());
  for (const auto& [path, file] : names) {
    Mix(hash, path);
    Mix(hash, static_cast<std::uint64_t>(file));
  }
  for (const auto& [file, bytes] : contents) {
    Mix(hash, static_cast<std::uint64_t>(file));
    Mix(hash, bytes.size());
    Mix(hash, bytes.data(), bytes.size());
  }
  return hash;
}

PowerCutModel::PowerCutModel(const FileTree& before, std::vector<FileOperation> operations)
    : before_(before), operations_(std::move(operations)) {
  // Each files_ entry is {initial bytes, (step, name) pairs, change steps, sync steps}; files
  // present before get their name at step 0.
  for (const auto& [path, file] : before_.files) files_.push_back({file.bytes, {{0, path}}, {}, {}});
  for (std::size_t step = 1; step <= operations_.size(); ++step) {
    const FileOperation& op = operations_[step - 1];
    if (op.kind == Kind::kCreate || op.kind == Kind::kCreateUnnamed) {
      // A creation must name the next free index, and every other step must refer to a file
      // already known. A negative file passes this check and is used for folder removal.
      if (op.file != static_cast<int>(files_.size())) throw std::logic_error("files out of order");
      files_.push_back({{}, {{step, op.kind == Kind::kCreate ? op.path : "an unnamed file in /" + op.path}}, {}, {}});
    } else if (op.file >= static_cast<int>(files_.size())) {
      throw std::logic_error("a file not made yet");
    }
    switch (op.kind) {
      case Kind::kWrite:
      case Kind::kResize:
        files_[op.file].changes.push_back(step);
        break;
      case Kind::kSyncFile:
        files_[op.file].syncs.push_back(step);
        break;
      case Kind::kSyncFolder:
        for (auto& name : names_) {
          // Only name steps recorded before this one are in names_. A step becomes durable at this
          // sync once every folder it waits on has been synced, so a rename needs both parents
          // synced.
          if (name.durable == 0 && name.waiting.erase(op.path) > 0 && name.waiting.empty()) name.durable = step;
        }
        break;
      case Kind::kSyncAll:
        // A flush syncs every file known so far and makes every earlier name step durable.
        for (auto& file : files_) file.syncs.push_back(step);
        for (auto& name : names_) {
          if (name.durable == 0) name.durable = step;
        }
        break;
      case Kind::kLink:
      case Kind::kRename:
        files_[op.file].names.emplace_back(step, op.to);
        break;
      default:
        break;
    }
    if (IsName(op.kind)) {
      // A link waits on the parent of its new name, and other steps wait on the parent of their
      // path; a rename also waits on the target's parent, and a set counts a shared parent once.
      NameStep name{step, 0, {Parent(op.kind == Kind::kLink ? op.to : op.path)}};
      if (op.kind == Kind::kRename) name.waiting.insert(Parent(op.to));
      names_.push_back(std::move(name));
    }
  }
}

Bytes PowerCutModel::Content(int file, std::size_t steps) const {
  Bytes bytes = files_[file].initial;
  // changes is in step order, so replay stops at the first change after steps; steps = 0 returns
  // the initial bytes.
  for (std::size_t step : files_[file].changes) {
    if (step > steps) break;
    Apply(bytes, operations_[step - 1]);
  }
  return bytes;
}

// Returns 0 when no sync reached the file, which makes Content return the initial bytes.
std::size_t PowerCutModel::LastSync(int file, std::size_t steps) const {
  std::size_t last = 0;
  for (std::size_t step : files_[file].syncs) {
    if (step <= steps) last = step;
  }
  return last;
}

Bytes PowerCutModel::Mixed(int file, std::size_t steps, std::uint64_t& random) const {
  const std::size_t synced = LastSync(file, steps);
  // Starts from the bytes at the last sync. Each page touched by later changes then keeps a random
  // prefix, in step order, of the changes to it, so pages can disagree about how far the file got.
  Bytes bytes = Content(file, synced);
  std::vector<std::size_t> pending;
  for (std::size_t step : files_[file].changes) {
    if (step > synced && step <= steps) pending.push_back(step);
  }
  if (pending.empty()) return bytes;
  // The size after each pending change, and which of them touch each page.
  std::vector<std::uint64_t> sizes{bytes.size()};
  std::map<std::uint64_t, std::vector<std::size_t>> pages;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const FileOperation& op = operations_[pending[i] - 1];
    const std::uint64_t before = sizes.back();
    std::uint64_t lo = op.position;
    std::uint64_t hi = op.position + op.data.size();
    if (op.kind == Kind::kResize) {
      sizes.push_back(op.position);
      hi = std::max(before, op.position);
    } else {
      sizes.push_back(std::max(before, hi));
    }
    // A growing resize spans nothing here, since lo equals hi, and an empty write spans nothing
    // either; the 50-byte write at 5000 touches page 1 only.
    for (std::uint64_t page = lo / kPage; lo < hi && page <= (hi - 1) / kPage; ++page) pages[page].push_back(i);
  }
  // The buffer takes the largest size reached, so every ApplyWithin index is in range; the final
  // resize sets the real length.
  bytes.resize(*std::max_element(sizes.begin(), sizes.end()));
  for (const auto& [page, changes] : pages) {
    const std::size_t kept = UpTo(random, changes.size());
    for (std::size_t j = 0; j < kept; ++j) {
      const std::size_t i = changes[j];
      ApplyWithin(bytes, operations_[pending[i] - 1], sizes[i], page * kPage, (page + 1) * kPage);
    }
  }
  // The length is the size after a random number of pending changes (0 to all), independent of
  // which pages kept what.
  bytes.resize(sizes[UpTo(random, pending.size())]);
  return bytes;
}

CrashState PowerCutModel::After(std::size_t steps, Cut cut, std::uint32_t seed) const {
  // The random state depends only on seed and steps, so the same call always gives the same state.
  std::uint64_t random = (static_cast<std::uint64_t>(seed) << 32) ^ steps;
  std::vector<std::size_t> chosen;
  std::vector<std::size_t> pending;
  for (const auto& name : names_) {
    if (name.step > steps) break;
    // A kill keeps every name step reached; otherwise only steps made durable by this point are
    // sure. kMixed then adds a random prefix of the rest, sorted back into step order.
    if (cut == Cut::kKill || (name.durable != 0 && name.durable <= steps)) {
      chosen.push_back(name.step);
    } else {
      pending.push_back(name.step);
    }
  }
  if (cut == Cut::kMixed) {
    pending.resize(UpTo(random, pending.size()));
    chosen.insert(chosen.end(), pending.begin(), pending.end());
    std::sort(chosen.begin(), chosen.end());
  }

  CrashState state;
  state.folders = before_.folders;
  int number = 0;
  // Files present before are numbered in before_.files order, matching the constructor's
  // numbering.
  for (const auto& entry : before_.files) state.names[entry.first] = number++;
  // A name is erased only if it still maps to this file, so a path since taken by another file is
  // left alone.
  const auto named = [&](const std::string& path, int file) {
    const auto it = state.names.find(path);
    return it != state.names.end() && it->second == file;
  };
  for (std::size_t step : chosen) {
    const FileOperation& op = operations_[step - 1];
    switch (op.kind) {
      case Kind::kCreate:
        state.names[op.path] = op.file;
        break;
      case Kind::kLink:
        state.names[op.to] = op.file;
        break;
      case Kind::kRename:
        if (named(op.path, op.file)) state.names.erase(op.path);
        state.names[op.to] = op.file;
        break;
      case Kind::kRemove:
        // A negative file marks a folder removal, which drops the folder, every folder beneath it
        // and every name beneath it.
        if (op.file >= 0) {
          if (named(op.path, op.file)) state.names.erase(op.path);
        } else {
          const auto under = [&](const std::string& p) { return p == op.path || p.starts_with(op.path + "/"); };
          std::erase_if(state.folders, under);
          std::erase_if(state.names, [&](const auto& name) { return under(name.first); });
        }
        break;
      case Kind::kMakeFolder:
        state.folders.insert(op.path);
        break;
      default:
        break;
    }
  }
  // A folder whose own name is not there takes what it holds with it.
  std::set<std::string> folders;
  // A parent path sorts before its children in the set, so one pass drops whole subtrees under a
  // missing folder.
  for (const auto& folder : state.folders) {
    const std::string parent = Parent(folder);
    if (parent.empty() || folders.count(parent) > 0) folders.insert(folder);
  }
  state.folders = std::move(folders);
  std::erase_if(state.names, [&](const auto& name) {
    const std::string parent = Parent(name.first);
    return !parent.empty() && state.folders.count(parent) == 0;
  });

  for (const auto& entry : state.names) {
    const int file = entry.second;
    // A file reached by several names gets its contents computed once.
    if (state.contents.count(file) > 0) continue;
    switch (cut) {
      case Cut::kKill:
        state.contents[file] = Content(file, steps);
        break;
      case Cut::kSynced:
        state.contents[file] = Content(file, LastSync(file, steps));
        break;
      case Cut::kMixed:
        state.contents[file] = Mixed(file, steps, random);
        break;
    }
  }
  return state;
}

std::string PowerCutModel::Label(int file, std::size_t step) const {
  std::string label;
  // The latest name given at or before step; an empty string if none.
  for (const auto& [at, name] : files_[file].names) {
    if (at <= step) label = name;
  }
  return label;
}

std::string PowerCutModel::Describe(std::size_t step) const {
  if (step == 0) return "before the first step";
  const FileOperation& op = operations_[step - 1];
  // A link tells the name the file had before it.
  const std::string file = op.file >= 0 ? Label(op.file, op.kind == Kind::kLink ? step - 1 : step) : "";
  const std::string at = "/" + op.path;
  switch (op.kind) {
    case Kind::kCreate:
      return "create " + at;
    case Kind::kCreateUnnamed:
      return "create an unnamed file in " + at;
    case Kind::kOpen:
      return "open " + at + " for writing";
    case Kind::kWrite:
      return "write of " + std::to_string(op.data.size()) + " bytes at " + std::to_string(op.position) + " to " + file;
    case Kind::kResize:
      return "resize of " + file + " to " + std::to_string(op.position);
    case Kind::kSyncFile:
      return "sync of " + file;
    case Kind::kSyncFolder:
      return "sync of the folder " + at;
    case Kind::kSyncAll:
      return "flush of the file system";
    case Kind::kRename:
      return "rename " + at + " to /" + op.to;
    case Kind::kLink:
      return "link " + file + " as /" + op.to;
    case Kind::kRemove:
      return "remove " + at;
    case Kind::kMakeFolder:
      return "make the folder " + at;
  }
  return "?";
}

std::vector<std::size_t> PowerCutModel::CutPoints(std::size_t most) const {
  const std::size_t n = Steps();
  std::set<std::size_t> points;
  // When all n+1 points fit, every point is returned. Otherwise 0, n and both sides of every
  // non-write step are kept, and the remaining room is spread evenly over the others. For example,
  // 10 leftover points and room for 4 pick rest[0], rest[2], rest[5] and rest[7]. The result can
  // exceed most when the kept points alone already do.
  if (n + 1 <= most) {
    for (std::size_t k = 0; k <= n; ++k) points.insert(k);
    return {points.begin(), points.end()};
  }
  points = {0, n};
  for (std::size_t step = 1; step <= n; ++step) {
    if (operations_[step - 1].kind != Kind::kWrite) points.insert({step - 1, step});
  }
  std::vector<std::size_t> rest;
  for (std::size_t k = 0; k <= n; ++k) {
    if (points.count(k) == 0) rest.push_back(k);
  }
  const std::size_t room = most > points.size() ? most - points.size() : 0;
  for (std::size_t i = 0; i < room && i < rest.size(); ++i) points.insert(rest[i * rest.size() / room]);
  return {points.begin(), points.end()};
}

}  // namespace omf::testing
