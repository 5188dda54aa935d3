// Power cuts and kills at every step of the runs that write: each run is
// made once with every change to the files recorded (the platform's fault
// seam), then for each prefix of its steps (all of them, or an even
// sample of a long run) the states a cut there allows are put on the disk
// (support/power_cut.h) and what a user runs next is run on them: the
// check of each container, which rolls back an unfinished replay, then an
// undo where the run can be taken back. Then:
//  - each container checks and is the old or the new version, byte for
//    byte, and no journal is left beside it;
//  - every file the user had is there, old or new; a file the run makes is
//    absent or whole;
//  - a result.log that is there names only whole item files;
//  - a backup is whole once the container holds the new version;
//  - an undo gives exactly the version before the replay it takes back, or
//    refuses and writes nothing; a container that holds a replay's result
//    can always be taken back.
//
// What the model covers: file data and sizes durable at a sync of the
// file, names (files made, links, renames, removals, folders made) durable
// once each folder they touch was synced after them, everything at a flush
// of the file system; a kill keeps every step; a power cut keeps what was
// durable, or (seeded) each 4 KiB page of a file as its synced version or
// any later write left it, any size the file had since, and the first few
// of the names not yet durable. Containers keep their identity (device and
// file number) in every state, since journals and undo records are bound
// to it: a state is written into the container's own file.
//
// What it does not cover: tearing inside a 4 KiB page; disks that lose
// flushed data; names committed out of the order they were made; unwritten
// file space that reads other than zeros; modes and times; cuts inside the
// recovery itself; full disks and failing devices (other tests fail steps);
// one recording per run, so the order two threads give their steps
// (extraction with two workers, the journal's writer) is the one that run
// took. On Windows, where folders cannot be synced, a move is written
// through and counts as a rename with a sync of its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/processing_run.h"
#include "container/container_file.h"
#include "container/plan.h"
#include "container/replace_in_place.h"
#include "container/undo_record.h"
#include "container/verify.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/change_recorder.h"
#include "support/container_builder.h"
#include "support/power_cut.h"
#include "support/step_fault.h"
#include "support/temp_dir.h"

namespace omf::testing {
namespace {

namespace fs = std::filesystem;

// Cut points per run: every step of the short runs, an even sample of the
// long ones.
constexpr std::size_t kMostCuts = 90;

// What a scenario leaves to run, and what its checks need to know.
struct Plan {
  std::function<void()> run;
  std::vector<std::string> containers;  // checked after each cut, as `omf check` does
  std::vector<std::string> undo;        // then undone, as `omf undo` does
  bool undoable = false;                // the run itself can be taken back
  // Earlier replays whose undo record may still be there: undoing `after`
  // gives `before`.
  struct Replayed {
    std::string container;
    Bytes before;
    Bytes after;
  };
  std::vector<Replayed> history;
  std::string extraction;  // the output folder of an extraction
  std::string backup_of;   // a container backed up by the run,
  std::string backup;      // and its backup
};

// ---- the model ----

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file made in d/, written, synced, renamed over a, written again; the
// folders synced one at a time; a second file made, and everything
// flushed.
class PowerCut : public ::testing::Test {
 protected:
  using K = FileOperation::Kind;
  PowerCut() : model_(Before(), Operations()) {}

  static FileTree Before() {
    FileTree tree;
    tree.folders = {"d"};
    tree.files["a"] = {{}, Text("old!")};
    return tree;
  }
  static std::vector<FileOperation> Operations() {
    return {
        {K::kCreate, 1, "d/t"},                       // 1
        {K::kWrite, 1, "", "", 0, Text("new data")},  // 2
        {K::kSyncFile, 1},                            // 3
        {K::kRename, 1, "d/t", "a"},                  // 4
        {K::kWrite, 1, "", "", 4096, Text("more")},   // 5
        {K::kSyncFolder, -1, "d"},                    // 6: d/t is durable, the rename waits for ""
        {K::kSyncFolder, -1, ""},                     // 7
        {K::kCreate, 2, "d/u"},                       // 8
        {K::kWrite, 2, "", "", 0, Text("u")},         // 9
        {K::kSyncAll},                                // 10
    };
  }
  // The files of a state, by path.
  static std::map<std::string, Bytes> Files(const CrashState& state) {
    std::map<std::string, Bytes> files;
    for (const auto& [path, file] : state.names) files[path] = state.contents.at(file);
    return files;
  }

  PowerCutModel model_;
};

TEST_F(PowerCut, KeepsWhatWasDurableOrEveryStep) {
  Bytes whole = Text("new data");
  whole.resize(4096);
  whole.insert(whole.end(), {'m', 'o', 'r', 'e'});
  const struct {
    std::size_t steps;
    Cut cut;
    std::map<std::string, Bytes> files;
  } cases[] = {
      {2, Cut::kKill, {{"a", Text("old!")}, {"d/t", Text("new data")}}},
      {2, Cut::kSynced, {{"a", Text("old!")}}},
      {5, Cut::kSynced, {{"a", Text("old!")}}},  // the data is durable, not yet its name
      {6, Cut::kSynced, {{"a", Text("old!")}, {"d/t", Text("new data")}}},
      {7, Cut::kSynced, {{"a", Text("new data")}}},
      {7, Cut::kKill, {{"a", whole}}},
      {9, Cut::kSynced, {{"a", Text("new data")}}},
      {10, Cut::kSynced, {{"a", whole}, {"d/u", Text("u")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("after " + std::to_string(c.steps) + " steps, cut " + std::to_string(static_cast<int>(c.cut)));
    EXPECT_EQ(Files(model_.After(c.steps, c.cut)), c.files);
  }
}

// Each page as synced or after a later write, the size any it had since,
// names durable or a first few of the rest: different seeds, different
// states, each of them allowed.
TEST_F(PowerCut, MixesPagesSizesAndPendingNames) {
  Bytes zeros = Text("new data");
  zeros.resize(4100);
  Bytes whole = zeros;
  std::copy_n("more", 4, whole.begin() + 4096);
  const Bytes allowed[] = {Text("new data"), zeros, whole};
  // Before the folders were synced, the names in the order they were
  // made: none of them, the file made, or also its rename.
  const std::vector<std::map<std::string, Bytes>> orders = {
      {{"a", Text("old!")}}, {{"a", Text("old!")}, {"d/t", Text("new data")}}, {{"a", Text("new data")}}};
  std::set<std::ptrdiff_t> seen;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto files = Files(model_.After(7, Cut::kMixed, seed));
    ASSERT_EQ(files.size(), 1u);
    const Bytes* found = std::find(std::begin(allowed), std::end(allowed), files.at("a"));
    ASSERT_NE(found, std::end(allowed));
    seen.insert(found - std::begin(allowed));
    EXPECT_NE(std::find(orders.begin(), orders.end(), Files(model_.After(4, Cut::kMixed, seed))), orders.end());
  }
  EXPECT_EQ(seen.size(), 3u);
}

// ---- the runs, as the command line makes them ----

void Extract(const std::string& root, const std::vector<std::string>& containers, const std::string& out,
             unsigned jobs = 1) {
  std::vector<std::string> inputs;
  for (const auto& c : containers) inputs.push_back(UnderRoot(root, c));
  app::RunContext ctx;
  ctx.output_folder = UnderRoot(root, out);
  app::CheckNamesForManifest(ctx.output_folder, inputs);
  app::RunOptions options;
  options.jobs = jobs;
  app::RunListener quiet;
  app::ProcessInputs(app::InputKind::kContainers, inputs, ctx, quiet, options);
}

app::RunResult Replay(const std::string& root, const std::string& log, const std::string& folder = "",
                      bool backup = false) {
  app::RunContext ctx;
  ctx.output_folder = UnderRoot(root, folder);
  app::RunOptions options;
  options.replay.backup = backup;
  app::RunListener quiet;
  return app::ProcessInputs(app::InputKind::kManifests, {UnderRoot(root, log)}, ctx, quiet, options);
}

// `omf replace C ID FILE`.
void ReplaceItem(const std::string& root, const std::string& container, std::uint32_t id, const std::string& file) {
  const std::string path = UnderRoot(root, container);
  const std::string item_file = UnderRoot(root, file);
  auto opened = container::ContainerFile::Open(path, OpenMode::kReadWrite);
  const container::ContainerScan scan = container::ScanContainer(opened, {.walk_data = false});
  container::Plan plan(scan.entries.size());
  const auto entry = std::find_if(scan.entries.begin(), scan.entries.end(),
                                  [&](const container::ScannedEntry& e) { return e.entry.item_id == id; });
  if (entry == scan.entries.end()) throw Error("no item " + std::to_string(id));
  plan[entry->index] = container::EntryPlan::File(item_file);
  InputFiles inputs;
  inputs.Add(path);
  inputs.Add(item_file);
  container::ReplayOptions options;
  options.inputs = &inputs;
  container::ReplayObserver quiet;
  container::ReplaceItemsInPlace(opened, container::FixedPlan(std::move(plan)), quiet, options);
}

// ---- the trees they start from ----

void MakeFolder(const std::string& root, const std::string& folder) {
  fs::create_directories(NativePath(UnderRoot(root, folder)));
}

Bytes Read(const std::string& root, const std::string& file) { return ReadFileBytes(UnderRoot(root, file)); }

void Write(const std::string& root, const std::string& file, const Bytes& bytes) {
  WriteFileBytes(UnderRoot(root, file), bytes);
}

// A user's edit of an item file: its first byte and a few others changed,
// and the file cut to `length` where one is given.
void Edit(const std::string& root, const std::string& file, std::uint32_t seed,
          std::optional<std::size_t> length = {}) {
  Bytes bytes = Read(root, file);
  bytes[0] ^= 0xA5;
  const Bytes random = PatternBytes(16, seed);
  for (std::size_t i = 0; i + 1 < random.size(); i += 2) {
    bytes[(random[i] * 256u + random[i + 1]) % bytes.size()] ^= 0x5A;
  }
  if (length) bytes.resize(*length);
  Write(root, file, bytes);
}

std::vector<TestItem> Items(std::uint32_t seed, const std::vector<std::pair<std::uint32_t, std::size_t>>& kinds) {
  std::vector<TestItem> items;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    items.push_back({static_cast<std::uint32_t>(i + 1), kinds[i].first,
                     PatternBytes(kinds[i].second, seed * 100 + static_cast<std::uint32_t>(i))});
  }
  return items;
}

void MakeContainer(const std::string& root, const std::string& name, std::uint32_t block_size,
                   const std::vector<TestItem>& items) {
  BuildOptions options;
  options.block_size = block_size;
  BuildContainer(items, options).image.WriteTo(UnderRoot(root, name));
}

// Six items in place (types 25 and 90) of 500 to 15,000 bytes.
std::vector<TestItem> SixInPlace(std::uint32_t seed) {
  return Items(seed, {{25, 3000}, {90, 9000}, {25, 15000}, {25, 500}, {90, 7000}, {25, 12000}});
}

// How the edited item of an in-place replay lies and changes.
enum class Change {
  kShrinksApart,      // gets shorter; its data begins on the page after its size words
  kKeepsLength,       // the same length, other bytes
  kShrinksInOnePage,  // gets shorter; its size words and the start of its data share a 4 KiB page
};

// C.omf with three items, the second edited as `change` says after an
// extraction into out/.
Plan InPlace(const std::string& root, std::uint32_t block_size, Change change) {
  std::vector<TestItem> items = Items(1, {{25, 3000}, {90, 12000}, {25, 500}});
  BuildOptions options;
  options.block_size = block_size;
  std::optional<BuiltContainer> built;
  if (change == Change::kShrinksApart) {
    // The item record and data header (44 bytes) end a block, and that
    // block ends a page: the first item grows a block at a time until it
    // does.
    items[1].start_in_block = block_size - 44;
    for (std::size_t grow = 0; !built; grow += block_size) {
      items[0].data = PatternBytes(3000 + grow, 100);
      built.emplace(BuildContainer(items, options));
      if ((built->data_header_pos[1] + 24) % 4096 != 0) built.reset();
    }
  } else {
    built.emplace(BuildContainer(items, options));
    if ((built->data_header_pos[1] + 24) % 4096 == 0) throw std::logic_error("the data begins a page");
  }
  built->image.WriteTo(UnderRoot(root, "C.omf"));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  Edit(root, "out/0002.dat", 2, change == Change::kKeepsLength ? std::nullopt : std::optional<std::size_t>(8000));
  return {
      .run = [root] { Replay(root, "out/result.log"); }, .containers = {"C.omf"}, .undo = {"C.omf"}, .undoable = true};
}

Plan ReplayOverRecord(const std::string& root) {
  MakeContainer(root, "C.omf", 4096, SixInPlace(2));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  const Bytes v0 = Read(root, "C.omf");
  Edit(root, "out/0002.dat", 21);
  Edit(root, "out/0006.dat", 26);
  Replay(root, "out/result.log");
  const Bytes v1 = Read(root, "C.omf");
  if (v1 == v0) throw std::logic_error("the first replay changed nothing");
  Edit(root, "out/0003.dat", 23);
  Edit(root, "out/0004.dat", 24, 300);
  return {.run = [root] { Replay(root, "out/result.log"); },
          .containers = {"C.omf"},
          .undo = {"C.omf"},
          .undoable = true,
          .history = {{"C.omf", v0, v1}}};
}

Plan ReplayWithBackup(const std::string& root) {
  MakeContainer(root, "C.omf", 4096, SixInPlace(4));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  Edit(root, "out/0001.dat", 41);
  Edit(root, "out/0004.dat", 44);
  return {.run = [root] { Replay(root, "out/result.log", "", true); },
          .containers = {"C.omf"},
          .undo = {"C.omf"},
          .undoable = true,
          .backup_of = "C.omf",
          .backup = "C.omf.bak"};
}

Plan ReplaceInSmallBlocks(const std::string& root) {
  MakeContainer(root, "C.omf", 1024, Items(3, {{25, 6000}, {90, 2500}, {25, 9000}, {25, 700}}));
  Write(root, "new.dat", PatternBytes(8100, 33));
  return {.run = [root] { ReplaceItem(root, "C.omf", 3, "new.dat"); },
          .containers = {"C.omf"},
          .undo = {"C.omf"},
          .undoable = true};
}

Plan UndoLast(const std::string& root) {
  MakeContainer(root, "C.omf", 4096, SixInPlace(5));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  const Bytes v0 = Read(root, "C.omf");
  Edit(root, "out/0002.dat", 52);
  Edit(root, "out/0006.dat", 56, 9000);
  Replay(root, "out/result.log");
  const Bytes v1 = Read(root, "C.omf");
  if (v1 == v0) throw std::logic_error("the replay changed nothing");
  return {.run = [root] { container::UndoLastReplay(UnderRoot(root, "C.omf")); },
          .containers = {"C.omf"},
          .undo = {"C.omf"},
          .history = {{"C.omf", v0, v1}}};
}

// C.omf of type 2 items extracted to out/, its result.log turned into a
// rebuild's, and the folder reb/ for the rebuilt container.
void ForRebuild(const std::string& root, std::uint32_t seed) {
  MakeContainer(root, "C.omf", 4096, Items(seed, {{2, 5000}, {2, 12000}, {2, 300}, {2, 7000}}));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  std::string log = ReadFileText(UnderRoot(root, "out/result.log"));
  log.replace(log.find("#Format: OMF"), 12, "#Format: EOMF");
  WriteFileText(UnderRoot(root, "out/result.log"), log);
  MakeFolder(root, "reb");
}

void Grow(const std::string& root, const std::string& file, std::uint32_t seed) {
  Bytes bytes = Read(root, file);
  const Bytes more = PatternBytes(6000, seed);
  bytes.insert(bytes.end(), more.begin(), more.end());
  Write(root, file, bytes);
}

Plan RebuildIntoNewFile(const std::string& root) {
  ForRebuild(root, 7);
  Grow(root, "out/0002.dat", 71);
  return {.run = [root] { Replay(root, "out/result.log", "reb"); },
          .containers = {"C.omf", "reb/C.omf"},
          .undo = {"reb/C.omf"}};
}

Plan RebuildOverEarlier(const std::string& root) {
  ForRebuild(root, 8);
  Replay(root, "out/result.log", "reb");
  Grow(root, "out/0002.dat", 81);
  Edit(root, "out/0004.dat", 84);
  return {.run = [root] { Replay(root, "out/result.log", "reb"); },
          .containers = {"C.omf", "reb/C.omf"},
          .undo = {"reb/C.omf"}};
}

Plan ExtractFresh(const std::string& root) {
  MakeContainer(root, "C.omf", 4096, Items(9, {{25, 3000}, {2, 9000}, {90, 15000}, {25, 500}, {2, 7000}, {25, 12000}}));
  MakeFolder(root, "out");
  return {.run = [root] { Extract(root, {"C.omf"}, "out"); }, .containers = {"C.omf"}, .extraction = "out"};
}

Plan ExtractOverEarlier(const std::string& root) {
  MakeContainer(root, "C.omf", 4096, SixInPlace(10));
  MakeFolder(root, "out");
  Extract(root, {"C.omf"}, "out");
  Edit(root, "out/0002.dat", 102);  // the user's edit, which the run with --force replaces
  return {.run = [root] { Extract(root, {"C.omf"}, "out"); }, .containers = {"C.omf"}, .extraction = "out"};
}

Plan ExtractTwoAtOnce(const std::string& root) {
  std::vector<TestItem> a = SixInPlace(16);
  std::vector<TestItem> b = SixInPlace(17);
  for (auto& item : b) item.id += 0x100;  // names of their own
  MakeContainer(root, "A.omf", 4096, a);
  MakeContainer(root, "B.omf", 4096, b);
  MakeFolder(root, "out");
  return {.run =
              [root] {
                Extract(root, {"A.omf", "B.omf"}, "out", 2);
              },
          .containers = {"A.omf", "B.omf"},
          .extraction = "out"};
}

// ---- a state on the disk ----

// Containers keep their identity: each is also linked outside the folder
// before the run, and put back from there.
struct Pin {
  std::string path;
  FileIdentity identity;
};

void PutState(const std::string& root, const CrashState& state, const std::map<int, Pin>& pins) {
  std::set<std::string> keep;  // pinned files already at their place
  for (const auto& [path, file] : state.names) {
    const auto pin = pins.find(file);
    if (pin != pins.end() && IdentityOf(UnderRoot(root, path)) == pin->second.identity) keep.insert(path);
  }
  std::function<void(const std::string&)> clear = [&](const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(NativePath(UnderRoot(root, folder)))) {
      const std::string name = Utf8Path(entry.path().filename());
      const std::string relative = folder.empty() ? name : folder + "/" + name;
      if (entry.is_directory() && !entry.is_symlink()) {
        if (state.folders.count(relative) == 0) {
          fs::remove_all(entry.path());
        } else {
          clear(relative);
        }
      } else if (keep.count(relative) == 0) {
        fs::remove(entry.path());
      }
    }
  };
  clear("");
  for (const auto& folder : state.folders) fs::create_directories(NativePath(UnderRoot(root, folder)));
  for (const auto& [path, file] : state.names) {
    const std::string at = UnderRoot(root, path);
    const Bytes& bytes = state.contents.at(file);
    const auto pin = pins.find(file);
    if (pin == pins.end()) {
      FileStream out = FileStream::Create(at);
      out.Write(bytes.data(), bytes.size());
      continue;
    }
    if (keep.count(path) == 0) fs::create_hard_link(NativePath(pin->second.path), NativePath(at));
    FileStream out = FileStream::Open(at, OpenMode::kReadWrite);
    out.WriteAt(0, bytes.data(), bytes.size());
    out.Truncate(bytes.size());
  }
}

// ---- the checks ----

bool IsCompanion(const std::string& path) {
  return path.ends_with("-journal") || path.ends_with("-undo") || path.find(".omf-tmp-") != std::string::npos;
}

std::optional<Bytes> ReadIfThere(const std::string& path) {
  if (EntryKindOf(path) != EntryKind::kRegularFile) return std::nullopt;
  return ReadFileBytes(path);
}

// What a file holds, against its old and new versions.
std::string What(const std::optional<Bytes>& got, const std::optional<Bytes>& old, const std::optional<Bytes>& now) {
  if (!got) return "missing";
  if (old && *got == *old) return "the old version";
  if (now && *got == *now) return "the new version";
  if (got->empty()) return "empty";
  std::string text = "neither old nor new (" + std::to_string(got->size()) + " bytes";
  for (const auto& [name, ref] : {std::pair{"old", &old}, std::pair{"new", &now}}) {
    if (!*ref) continue;
    const auto diff = std::mismatch(got->begin(), got->end(), (*ref)->begin(), (*ref)->end());
    text += std::string(", ") + name + " from byte " + std::to_string(diff.first - got->begin());
  }
  return text + ")";
}

// The same in a word or two, for telling violations apart.
std::string Kind(const std::optional<Bytes>& got, const std::optional<Bytes>& old, const std::optional<Bytes>& now) {
  if (!got) return "missing";
  if (old && *got == *old) return "old";
  if (now && *got == *now) return "new";
  return got->empty() ? "empty" : "neither old nor new";
}

bool OldOrNew(const std::optional<Bytes>& got, const std::optional<Bytes>& old, const std::optional<Bytes>& now) {
  return got && ((old && *got == *old) || (now && *got == *now));
}

// The item files a result.log names, relative to the root (those outside
// it left out).
std::vector<std::string> NamedItemFiles(const std::string& root, const Bytes& log) {
  std::vector<std::string> files;
  std::string text(log.begin(), log.end());
  std::istringstream lines(text);
  const std::string prefix = root + kPathSeparator;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line == "NULL" || !line.starts_with(prefix)) continue;
    std::string relative = line.substr(prefix.size());
    std::replace(relative.begin(), relative.end(), kPathSeparator, '/');
    files.push_back(relative);
  }
  return files;
}

struct Violation {
  std::string kind;    // alike in every state that shows it
  std::string detail;  // this state's
};

// Runs what a user runs next on the state on the disk, and checks it.
std::vector<Violation> Recover(const std::string& root, const Plan& plan, const FileTree& before,
                               const FileTree& after) {
  std::vector<Violation> found;
  const auto old_of = [&](const std::string& path) -> std::optional<Bytes> {
    const auto it = before.files.find(path);
    return it == before.files.end() ? std::nullopt : std::optional<Bytes>(it->second.bytes);
  };
  const auto new_of = [&](const std::string& path) -> std::optional<Bytes> {
    const auto it = after.files.find(path);
    return it == after.files.end() ? std::nullopt : std::optional<Bytes>(it->second.bytes);
  };
  const auto now_of = [&](const std::string& path) { return ReadIfThere(UnderRoot(root, path)); };

  // `omf check` on each container, which rolls an unfinished replay back.
  for (const auto& c : plan.containers) {
    const std::string path = UnderRoot(root, c);
    if (!PathExists(path)) {
      if (old_of(c)) found.push_back({c + " is missing", ""});
      continue;
    }
    try {
      auto file = container::ContainerFile::Open(path, OpenMode::kReadShared);
      container::VerifyContainer(file, /*include_aux=*/true);
    } catch (const Error& e) {
      found.push_back({"the check of " + c + " fails", e.what()});
      continue;
    }
    if (PathExists(path + "-journal")) found.push_back({c + "-journal is left after the check", ""});
  }

  // Files the user had: there, and old or new; files the run makes:
  // absent or whole.
  std::set<std::string> named;  // item files a result.log there names
  if (!plan.extraction.empty()) {
    if (const auto log = now_of(plan.extraction + "/result.log")) {
      for (const auto& item : NamedItemFiles(root, *log)) {
        named.insert(item);
        const auto got = now_of(item);
        if (old_of(item) ? !OldOrNew(got, old_of(item), new_of(item)) : got != new_of(item)) {
          found.push_back({"result.log names an item file that is " + Kind(got, old_of(item), new_of(item)),
                           item + " is " + What(got, old_of(item), new_of(item))});
        }
      }
    }
  }
  for (const auto& [path, file] : before.files) {
    if (IsCompanion(path) || named.count(path) > 0) continue;
    const auto got = now_of(path);
    if (!got && !new_of(path)) continue;  // the run removes it
    if (!OldOrNew(got, file.bytes, new_of(path))) {
      const bool container = std::find(plan.containers.begin(), plan.containers.end(), path) != plan.containers.end();
      found.push_back(
          {(container ? "the container " + path : "a file the user had") + " is " + Kind(got, file.bytes, new_of(path)),
           path + " is " + What(got, file.bytes, new_of(path))});
    }
  }
  const FileTree now = ReadTree(root);
  for (const auto& [path, file] : now.files) {
    if (IsCompanion(path) || before.files.count(path) > 0 || named.count(path) > 0) continue;
    if (!plan.extraction.empty() && path.starts_with(plan.extraction + "/") && path.ends_with(".dat")) {
      continue;  // an item file that no result.log names (yet)
    }
    const auto made = new_of(path);
    if (made && file.bytes != *made) {
      found.push_back({"a file the run makes is " + Kind(file.bytes, std::nullopt, made),
                       path + " is " + What(file.bytes, std::nullopt, made)});
    }
  }
  if (!plan.backup.empty()) {
    const auto container = now_of(plan.backup_of);
    if (container && container == new_of(plan.backup_of) && container != old_of(plan.backup_of) &&
        now_of(plan.backup) != old_of(plan.backup_of)) {
      found.push_back({"the container holds the new version, its backup does not hold the old",
                       plan.backup + " is " + What(now_of(plan.backup), old_of(plan.backup_of), std::nullopt)});
    }
  }

  // `omf undo`: the version before the replay it takes back, or a refusal
  // that writes nothing.
  for (const auto& c : plan.undo) {
    const auto was = now_of(c);
    if (!was) continue;
    std::optional<Bytes> expected;
    for (const auto& h : plan.history) {
      if (h.container == c && *was == h.after) expected = h.before;
    }
    const bool run_done = plan.undoable && was == new_of(c) && new_of(c) != old_of(c);
    if (run_done) expected = old_of(c);
    std::string refused;
    try {
      container::UndoLastReplay(UnderRoot(root, c));
    } catch (const Error& e) {
      refused = e.what();
    }
    const auto is = now_of(c);
    if (refused.empty() && !expected) {
      found.push_back({"the undo of " + c + " succeeds where no replay can be taken back",
                       "it was " + What(was, old_of(c), new_of(c)) + ", it is now " + What(is, old_of(c), new_of(c))});
    } else if (refused.empty() && is != expected) {
      found.push_back({"the undo of " + c + " gives another version than the one before the replay",
                       "it is " + What(is, expected, was)});
    } else if (!refused.empty() && is != was) {
      found.push_back({"the undo of " + c + " refuses and changes the container", refused});
    } else if (!refused.empty() && run_done) {
      found.push_back({c + " holds the replay's result, and its undo refuses", refused});
    }
  }
  return found;
}

// ---- the table ----

struct Scenario {
  const char* name;
  std::function<Plan(const std::string& root)> setup;
};

const Scenario kScenarios[] = {
    {"ReplayShrinksApart4k", [](const std::string& r) { return InPlace(r, 4096, Change::kShrinksApart); }},
    {"ReplayKeepsLength4k", [](const std::string& r) { return InPlace(r, 4096, Change::kKeepsLength); }},
    {"ReplayShrinksInOnePage4k", [](const std::string& r) { return InPlace(r, 4096, Change::kShrinksInOnePage); }},
    {"ReplayShrinksApart1k", [](const std::string& r) { return InPlace(r, 1024, Change::kShrinksApart); }},
    {"ReplayKeepsLength1k", [](const std::string& r) { return InPlace(r, 1024, Change::kKeepsLength); }},
    {"ReplayShrinksInOnePage1k", [](const std::string& r) { return InPlace(r, 1024, Change::kShrinksInOnePage); }},
    {"ReplayOverUndoRecord", ReplayOverRecord},
    {"ReplayWithBackup", ReplayWithBackup},
    {"ReplaceIn1kBlocks", ReplaceInSmallBlocks},
    {"Undo", UndoLast},
    {"RebuildIntoNewFile", RebuildIntoNewFile},
    {"RebuildOverEarlier", RebuildOverEarlier},
    {"ExtractFresh", ExtractFresh},
    {"ExtractForceOverEarlier", ExtractOverEarlier},
    {"ExtractTwoContainersTwoWorkers", ExtractTwoAtOnce},
};

std::string Describe(const CrashState& state) {
  std::string text;
  for (const auto& [path, file] : state.names) text += " " + path;
  return text;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashTest, EveryCutLeavesWhatTheUserCanRecover) {
  const Scenario& scenario = GetParam();
  TempDir dir;
  std::string reason;
  fs::create_directory(NativePath(dir / "root"));
  fs::create_directory(NativePath(dir / "pins"));
  const std::string root = RealPath(dir / "root", reason);
  ASSERT_FALSE(root.empty()) << reason;

  const Plan plan = scenario.setup(root);
  const FileTree before = ReadTree(root);
  std::map<int, Pin> pins;
  int number = 0;
  for (const auto& [path, file] : before.files) {
    if (std::find(plan.containers.begin(), plan.containers.end(), path) != plan.containers.end()) {
      const std::string pin = dir / ("pins/" + std::to_string(number));
      std::error_code ec;
      fs::create_hard_link(NativePath(UnderRoot(root, path)), NativePath(pin), ec);
      if (ec) GTEST_SKIP() << "containers keep their identity through hard links, which this system refuses";
      pins[number] = {pin, file.identity};
    }
    ++number;
  }

  ChangeRecorder recorder(root, before);
  try {
    InjectedFaults installed(recorder);
    plan.run();
  } catch (const Error& e) {
    FAIL() << "the run fails: " << e.what();
  }
  const FileTree after = ReadTree(root);
  ASSERT_EQ(recorder.Problems(), std::vector<std::string>{});
  const PowerCutModel model(before, recorder.Operations());
  ASSERT_GT(model.Steps(), 0u) << "the run wrote nothing";

  // The record is whole: all of it, applied to the tree before, gives the
  // tree after.
  const CrashState last = model.After(model.Steps(), Cut::kKill);
  ASSERT_EQ(last.folders, after.folders);
  for (const auto& [path, file] : after.files) {
    ASSERT_EQ(last.names.count(path), 1u) << path << " is not in the record's last state:" << Describe(last);
    ASSERT_TRUE(last.contents.at(last.names.at(path)) == file.bytes) << path << " differs from the record's";
  }
  ASSERT_EQ(last.names.size(), after.files.size()) << Describe(last);

  struct Seen {
    std::size_t states = 0;
    std::string first;
  };
  std::map<std::string, Seen> violations;
  std::set<std::uint64_t> checked;
  const std::pair<Cut, std::uint32_t> cuts[] = {
      {Cut::kKill, 0}, {Cut::kSynced, 0}, {Cut::kMixed, 1}, {Cut::kMixed, 2}, {Cut::kMixed, 3}};
  const char* const cut_names[] = {"a kill", "only what was synced", "a mix"};
  for (std::size_t steps : model.CutPoints(kMostCuts)) {
    for (const auto& [cut, seed] : cuts) {
      const CrashState state = model.After(steps, cut, seed);
      if (!checked.insert(state.Key()).second) continue;
      PutState(root, state, pins);
      std::set<std::string> kinds;  // each counted once per state
      for (const Violation& v : Recover(root, plan, before, after)) {
        if (!kinds.insert(v.kind).second) continue;
        Seen& seen = violations[v.kind];
        if (seen.states++ == 0) {
          seen.first = "after step " + std::to_string(steps) + " of " + std::to_string(model.Steps()) + " (" +
                       model.Describe(steps) + "), " + cut_names[static_cast<int>(cut)] +
                       (cut == Cut::kMixed ? " (seed " + std::to_string(seed) + ")" : "") +
                       (v.detail.empty() ? "" : ": " + v.detail);
        }
      }
    }
  }
  std::string report;
  for (const auto& [kind, seen] : violations) {
    report += "\n" + kind + " (" + std::to_string(seen.states) + " states), first " + seen.first;
  }
  if (!violations.empty()) {
    report += "\nThe steps:";
    for (std::size_t step = 1; step <= model.Steps(); ++step) {
      report += "\n  " + std::to_string(step) + ": " + model.Describe(step);
    }
  }
  EXPECT_TRUE(violations.empty()) << checked.size() << " states after " << model.Steps() << " steps:" << report;
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace omf::testing
