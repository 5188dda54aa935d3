// End to end through the `omf` binary: what the program promises whatever
// happens. Nothing blocks on or writes into a FIFO, nothing is written
// through a symbolic link, no output replaces an input, clashing ids get
// their own files, a dry run agrees with the real run, backups never
// replace one another, a stop request ends the run promptly and cleanly, a
// killed in-place replay is rolled back, and every failure ends in a
// message and a status, never in an abort or a hang.
//
// Every command runs under `timeout 20`, so a hang fails its case (status
// 124) instead of blocking the suite.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manifest/interpreter.h"
#include "platform/fault_injection.h"
#include "platform/file_stream.h"
#include "support/container_builder.h"
#include "support/temp_dir.h"

// AddressSanitizer reserves terabytes of address space at start: a program
// built with it cannot start under a limit on its address space at all.
#if defined(__SANITIZE_ADDRESS__)
#define OMF_ADDRESS_LIMIT_UNUSABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMF_ADDRESS_LIMIT_UNUSABLE 1
#endif
#endif

namespace omf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BuildContainer;
using testing::Bytes;
using testing::FileExists;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

// ---------------------------------------------------------------- running omf

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// omf's messages without the "omf: " that begins each of them (cli_test
// checks that), so that the texts here are the engine's own.
std::string Messages(std::string err) {
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    if (err.compare(at, 5, "omf: ") == 0) err.erase(at, 5);
    if (err.find('\n', at) == std::string::npos) break;
  }
  return err;
}

// Runs `omf <args>` in `cwd` under `timeout 20`, after the shell commands
// `before` (which may change the folder or the limits). stdout and stderr
// are files, not terminals.
Outcome Omf(const TempDir& dir, const std::string& cwd, const std::string& args, const std::string& before = "") {
  const std::string cmd = "cd '" + cwd + "' && " + before + "timeout 20 '" OMF_BINARY "' " + args + " >'" +
                          (dir / ".out") + "' 2>'" + (dir / ".err") + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WEXITSTATUS(raw), ReadFileText(dir / ".out"), Messages(ReadFileText(dir / ".err"))};
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool IsFifo(const std::string& path) { return fs::is_fifo(fs::symlink_status(path)); }

void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Every entry under `folder` (links not followed): regular files with their
// bytes, links with their targets, other kinds by name.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const auto status = e.symlink_status();
    const std::string name = e.path().lexically_relative(folder).string();
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(status)) {
      entries[name] = ReadFileText(e.path().string());
    } else {
      entries[name] = fs::is_directory(status) ? "folder" : "special file";
    }
  }
  return entries;
}

// Whether two files hold the same bytes, read in pieces (the large ones
// are hundreds of MiB).
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y || fs::file_size(a) != fs::file_size(b)) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return true;
}

// "#Format: <format>", "#Source: <source>" and the item lines, CR LF.
struct SourceBlock {
  std::string format;
  std::string source;
  std::vector<std::string> lines;
};
std::string ManifestText(const std::vector<SourceBlock>& blocks) {
  std::string text;
  for (const auto& b : blocks) {
    text += "#Format: " + b.format + "\r\n#Source: " + b.source + "\r\n";
    for (const auto& line : b.lines) text += line + "\r\n";
  }
  return text;
}

// Replaces every "#Format: OMF" of a manifest with "#Format: EOMF".
std::string Rebuilding(std::string log) {
  for (std::size_t at = 0; (at = log.find("#Format: OMF\r", at)) != std::string::npos; at += 13) {
    log.replace(at, 12, "#Format: EOMF");
  }
  return log;
}

// A folder for files of hundreds of MiB: in /dev/shm where it can be
// written (memory, so the disk is spared), else the usual temporary folder.
class ScratchDir {
 public:
  ScratchDir() {
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    std::string tmpl = shm ? std::string("/dev/shm/omf-safety-XXXXXX") : temp_.path() + "/big-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  TempDir temp_;
  std::string path_;
};

#ifdef OMF_MKBENCH
// Runs omf_mkbench with `args`; true when it succeeded.
bool MkBench(const std::string& args) {
  return std::system(("'" OMF_MKBENCH "' " + args + " >/dev/null").c_str()) == 0;
}
#endif

// A started `omf` process whose output goes to files.
class Running {
 public:
  Running(const std::string& cwd, const std::vector<std::string>& args, const std::string& out,
          const std::string& err) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    // As a shell starts a foreground command: the stop signals at their
    // defaults and not blocked, whatever the test runner was given.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    if (::chdir(cwd.c_str()) != 0 || o < 0 || e < 0 || n < 0) ::_exit(120);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(OMF_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(OMF_BINARY, argv.data());
    ::_exit(121);
  }
  ~Running() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  bool Ended() {
    if (!ended_ && ::wait4(pid_, &raw_, WNOHANG, &usage_) == pid_) ended_ = true;
    return ended_;
  }
  // Once ended: the processor time it took, user and system, in seconds.
  double CpuSeconds() const {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
  }
  // Waits for the end, 20 s at most (then kills it); returns the exit status,
  // 128 + the signal that ended it, or -1 after the 20 s.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 128 + WTERMSIG(raw_);
  }

 private:
  pid_t pid_ = -1;
  int raw_ = 0;
  rusage usage_{};
  bool ended_ = false;
};

// Whether /proc tells about processes (Linux): their open files and the
// processor time they have taken so far.
bool HasProc() { return fs::is_directory("/proc/self/fd"); }

// Whether process `pid` holds `path` (a canonical path) open.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link;
    if (fs::read_symlink(e.path(), link) == path) return true;
  }
  return false;
}

// The processor time, user and system, that process `pid` has taken so
// far, in seconds (to the system's clock tick); -1 where it cannot be read.
double CpuSecondsSoFar(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  // After the name: state (field 3) ... utime (14), stime (15).
  std::istringstream fields(stat.substr(after_name + 1));
  std::string field;
  double ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits up to 20 s for `ready`, checking every millisecond; false when it
// never held or the process ended first.
bool AwaitWhileRunning(Running& omf, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ready()) {
    if (omf.Ended() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ---------------------------------------------------------------- fixtures

const Bytes kItem1 = PatternBytes(5000, 1);
const Bytes kItem1A = PatternBytes(1200, 2);

class OmfSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // Type 25 and 90 items (replayed in place) with scattered chains, and
    // an entry without data.
    BuildContainer({{1, 25, kItem1}, {2, 19, {}}, {0x1A, 90, kItem1A}}, {.scatter = true})
        .image.WriteTo(dir_ / "c.omf");
    // Type 2 items only, which a rebuild takes.
    BuildContainer({{1, 2, PatternBytes(3000, 4)}, {2, 2, PatternBytes(700, 5)}, {0x1A, 2, PatternBytes(100, 6)}})
        .image.WriteTo(dir_ / "p.omf");
  }

  // A fresh folder `name` holding copies of c.omf and p.omf.
  std::string CaseFolder(const std::string& name) {
    const std::string d = dir_ / name;
    fs::create_directories(d);
    fs::copy_file(dir_ / "c.omf", d + "/c.omf");
    fs::copy_file(dir_ / "p.omf", d + "/p.omf");
    return d;
  }

  // Extracts `container` (in `d`) into d/<folder>; for `rebuild`, also
  // writes d/<folder>/e.log, the result.log with "#Format: EOMF".
  void Extract(const std::string& d, const std::string& container, const std::string& folder, bool rebuild = false) {
    const auto r = Omf(dir_, d, "extract -o " + folder + " " + container);
    ASSERT_EQ(r.status, 0) << r.err;
    if (rebuild) {
      WriteFileText(d + "/" + folder + "/e.log", Rebuilding(ReadFileText(d + "/" + folder + "/result.log")));
    }
  }

  TempDir dir_;
};

// ---------------------------------------------------------------- FIFOs

TEST_F(OmfSafety, FifoInAnyRoleIsRefusedWithoutBlocking) {
  struct Case {
    const char* role;
    std::function<void(const std::string& d)> setup;
    std::string args;
    std::string fifo;  // in the case folder
    std::string verb;
  };
  const std::vector<Case> cases = {
      {"container to extract", [](const std::string& d) { MakeFifo(d + "/f.omf"); }, "extract -o out f.omf", "f.omf",
       "Cannot open file"},
      {"manifest to replay", [](const std::string& d) { MakeFifo(d + "/m.log"); }, "replay m.log", "m.log",
       "Cannot open file"},
      {"project list", [](const std::string& d) { MakeFifo(d + "/p.lst"); }, "replay --list p.lst", "p.lst",
       "Cannot open file"},
      {"item file of an in-place replay",
       [&](const std::string& d) {
         Extract(d, "c.omf", "out");
         MakeFifo(d + "/out/0001.dat");
       },
       "replay out/result.log", "out/0001.dat", "Cannot open file"},
      {"item file of a rebuild",
       [&](const std::string& d) {
         Extract(d, "p.omf", "out", true);
         MakeFifo(d + "/out/0002.dat");
       },
       "replay -o rebuilt out/e.log", "out/0002.dat", "Cannot open file"},
      {"item file name in the output folder",
       [](const std::string& d) {
         fs::create_directory(d + "/out");
         MakeFifo(d + "/out/0001.dat");
       },
       "extract -o out c.omf", "out/0001.dat", "Cannot create file"},
      {"result.log in the output folder",
       [](const std::string& d) {
         fs::create_directory(d + "/out");
         MakeFifo(d + "/out/result.log");
       },
       "extract --force -o out c.omf", "out/result.log", "Cannot create file"},
      {"rebuild target",
       [&](const std::string& d) {
         Extract(d, "p.omf", "out", true);
         fs::create_directory(d + "/rebuilt");
         MakeFifo(d + "/rebuilt/p.omf");
       },
       "replay -o rebuilt out/e.log", "rebuilt/p.omf", "Cannot create file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const std::string d = CaseFolder("fifo" + std::to_string(n++));
    c.setup(d);
    const auto r = Omf(dir_, d, c.args);
    EXPECT_EQ(r.status, 1) << r.err;  // 124 would be a hang
    EXPECT_TRUE(HasLine(r.err, c.verb + " " + d + "/" + c.fifo + ": not a regular file")) << r.err;
    EXPECT_TRUE(IsFifo(d + "/" + c.fifo));
    EXPECT_EQ(ReadFileBytes(d + "/c.omf"), ReadFileBytes(dir_ / "c.omf"));
    EXPECT_EQ(ReadFileBytes(d + "/p.omf"), ReadFileBytes(dir_ / "p.omf"));
    // A refused rebuild leaves nothing in its folder (no container, no
    // temporary file) but the FIFO that was there.
    if (fs::exists(d + "/rebuilt")) {
      for (const auto& e : fs::directory_iterator(d + "/rebuilt")) EXPECT_TRUE(IsFifo(e.path().string())) << e.path();
    }
  }
}

// ---------------------------------------------------------------- links

TEST_F(OmfSafety, LinksAtOutputNamesAreReplacedNeverWrittenThrough) {
  struct Case {
    std::string name;   // in the output folder
    std::string flags;  // result.log there needs --force
    bool dangling;
    bool hard = false;  // a hard link instead of a symbolic one
  };
  const std::vector<Case> cases = {
      {"0001.dat", "", false},           {"0001.dat", "", true},           {"0001.dat", "", false, true},
      {"result.log", "--force ", false}, {"result.log", "--force ", true}, {"result.log", "--force ", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.hard ? ", hard link" : c.dangling ? ", dangling link" : ", link to a file"));
    const std::string d = CaseFolder("link" + std::to_string(n++));
    const std::string outside = d + (c.dangling ? "/nowhere" : "/outside.txt");
    if (!c.dangling) WriteFileText(outside, "keep me");
    fs::create_directory(d + "/out");
    if (c.hard) {
      fs::create_hard_link(outside, d + "/out/" + c.name);
    } else {
      fs::create_symlink(outside, d + "/out/" + c.name);
    }

    const auto r = Omf(dir_, d, "extract " + c.flags + "-o out c.omf");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d + "/out/" + c.name)));
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    } else {
      EXPECT_EQ(ReadFileText(outside), "keep me");
    }
    EXPECT_EQ(ReadFileBytes(d + "/out/0001.dat"), kItem1);
    EXPECT_EQ(ReadFileText(d + "/out/result.log").rfind("#Format: OMF\r\n#Source: " + d + "/c.omf\r\n", 0), 0u);
    if (c.hard) {
      EXPECT_EQ(fs::hard_link_count(outside), 1u);
    }
  }
}

// ---------------------------------------------------------------- outputs and inputs

TEST_F(OmfSafety, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::string input;  // a copy of c.omf, in the case folder
    std::string args;
    std::string refused;  // "" when only the status counts
  };
  const std::vector<Case> cases = {
      {"result.log is the container", "out/result.log", "extract --force -o out out/result.log", "out/result.log"},
      // Without --force the folder's result.log stops the run first.
      {"result.log is the container, no --force", "out/result.log", "extract -o out out/result.log", ""},
      {"an item file name is the container", "out/0001.dat", "extract -o out out/0001.dat", "out/0001.dat"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = dir_ / ("input" + std::to_string(n++));
    fs::create_directories(d + "/out");
    fs::copy_file(dir_ / "c.omf", d + "/" + c.input);
    const auto before = Snapshot(d);
    const auto r = Omf(dir_, d, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    if (!c.refused.empty()) {
      EXPECT_TRUE(HasLine(r.err, "Cannot create file " + d + "/" + c.refused + ": it is one of this run's inputs"))
          << r.err;
    }
    EXPECT_EQ(Snapshot(d), before);
  }
}

TEST_F(OmfSafety, TwoRebuildsIntoOneNameRefuseTheSecondAndKeepTheFirst) {
  const std::string d = CaseFolder("twice");
  fs::create_directory(d + "/other");
  BuildContainer({{7, 2, PatternBytes(900, 9)}}).image.WriteTo(d + "/other/p.omf");
  WriteFileText(d + "/m.log", ManifestText({{"EOMF", d + "/p.omf", {"NULL", "NULL", "NULL"}},
                                            {"EOMF", d + "/other/p.omf", {"NULL"}}}));
  WriteFileText(d + "/first.log", ManifestText({{"EOMF", d + "/p.omf", {"NULL", "NULL", "NULL"}}}));

  ASSERT_EQ(Omf(dir_, d, "replay -o alone first.log").status, 0);
  for (const char* flags : {"--dry-run ", ""}) {
    SCOPED_TRACE(flags);
    const auto r = Omf(dir_, d, std::string("replay ") + flags + "-o rebuilt m.log");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        HasLine(r.err, "Cannot create file " + d + "/rebuilt/p.omf: another container of this run was rebuilt into it"))
        << r.err;
  }
  EXPECT_EQ(ReadFileBytes(d + "/rebuilt/p.omf"), ReadFileBytes(d + "/alone/p.omf"));
}

TEST_F(OmfSafety, ClashingIdsGetTheirOwnFilesAndReplayBackUnchanged) {
  const std::string d = dir_ / "clash";
  fs::create_directory(d);
  // Both hold id 1, b's item longer: a mix-up of the names would put b's
  // bytes into a (refused, too long) or a's into b (fits, changes b).
  BuildContainer({{1, 25, PatternBytes(1000, 1)}, {2, 19, {}}}, {.scatter = true}).image.WriteTo(d + "/a.omf");
  BuildContainer({{1, 25, PatternBytes(3000, 2)}, {5, 90, PatternBytes(50, 3)}}, {.scatter = true})
      .image.WriteTo(d + "/b.omf");
  const auto a = ReadFileBytes(d + "/a.omf");
  const auto b = ReadFileBytes(d + "/b.omf");

  auto r = Omf(dir_, d, "extract -o out a.omf b.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = d + "/out";
  EXPECT_EQ(ReadFileText(out + "/result.log"),
            ManifestText({{"OMF", d + "/a.omf", {out + "/0001.dat", "NULL"}},
                          {"OMF", d + "/b.omf", {out + "/0001-2.dat", out + "/0005.dat"}}}));
  EXPECT_EQ(ReadFileBytes(out + "/0001.dat"), PatternBytes(1000, 1));
  EXPECT_EQ(ReadFileBytes(out + "/0001-2.dat"), PatternBytes(3000, 2));

  r = Omf(dir_, d, "replay out/result.log");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(d + "/a.omf"), a);
  EXPECT_EQ(ReadFileBytes(d + "/b.omf"), b);
}

TEST_F(OmfSafety, ReExtractionIntoAFolderWithResultLogNeedsForce) {
  const std::string d = CaseFolder("again");
  Extract(d, "c.omf", "out");
  WriteFileText(d + "/out/0001.dat", "edited");

  auto r = Omf(dir_, d, "extract -o out c.omf");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, d + "/out")) << r.err;
  EXPECT_EQ(ReadFileText(d + "/out/0001.dat"), "edited");

  r = Omf(dir_, d, "extract --force -o out c.omf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(d + "/out/0001.dat"), kItem1);
}

// An extraction over an earlier one that fails part-way (a file size
// limit at its second item file) replaces nothing the earlier result.log
// names: that result.log stays, the user's edit stays, no temporary file
// is left, and the last message says so.
TEST_F(OmfSafety, AForcedExtractionThatFailsLeavesTheEarlierOneWhole) {
  const std::string d = dir_ / "force";
  fs::create_directory(d);
  // The second item is past the limit below (2048 bytes), the first is not.
  BuildContainer({{1, 25, PatternBytes(1000, 1)}, {2, 25, PatternBytes(6000, 2)}}).image.WriteTo(d + "/c.omf");
  ASSERT_EQ(Omf(dir_, d, "extract -o out c.omf").status, 0);
  WriteFileText(d + "/out/0001.dat", "edited");
  const auto before = Snapshot(d + "/out");

  const auto r = Omf(dir_, d, "extract --force -o out c.omf", "ulimit -f 4 && ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "File too large")) << r.err;
  EXPECT_TRUE(HasLine(r.err,
                      "Stopped after 0 of 1 containers; result.log not written: the earlier one stays, and the files "
                      "it names are as they were"))
      << r.err;
  EXPECT_EQ(Snapshot(d + "/out"), before);

  ASSERT_EQ(Omf(dir_, d, "extract --force -o out c.omf").status, 0);
  EXPECT_EQ(ReadFileBytes(d + "/out/0001.dat"), PatternBytes(1000, 1));
}

// The temporary files a killed run left in the output folder are removed
// by the next extraction there, which names them; a file that only looks
// like one stays.
TEST_F(OmfSafety, TemporaryFilesAKilledRunLeftGoWithTheNextExtraction) {
  const std::string d = CaseFolder("leftovers");
  Extract(d, "c.omf", "out");
  WriteFileText(d + "/out/.0001.dat.omf-tmp-k3x9q0b2m1", "half an item");
  WriteFileText(d + "/out/.result.log.omf-tmp-7a7a7a7a7a", "half a manifest");
  WriteFileText(d + "/out/.notes.omf-tmp-mine", "the user's");
  const auto r = Omf(dir_, d, "extract --force -o out c.omf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasLine(r.err, "Removed 2 temporary files that a stopped run left in " + d +
                                 "/out: .0001.dat.omf-tmp-k3x9q0b2m1, .result.log.omf-tmp-7a7a7a7a7a") ||
              HasLine(r.err, "Removed 2 temporary files that a stopped run left in " + d +
                                 "/out: .result.log.omf-tmp-7a7a7a7a7a, .0001.dat.omf-tmp-k3x9q0b2m1"))
      << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d + "/out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".notes.omf-tmp-mine", "0001.dat", "001A.dat", "result.log"}));
}

// One container given twice, by one path or through a link, is extracted
// once: every section of result.log names the same item files, with one
// worker or two, so an edit is replayed into the container and stays, as
// `omf status` says beforehand. A manifest whose later section puts other
// bytes into an item that an earlier section replaced is warned of by the
// replay and by status alike, naming both files.
TEST_F(OmfSafety, AContainerGivenTwiceIsExtractedOnceAndItsEditStays) {
  const std::string d = CaseFolder("twice");
  fs::create_symlink("c.omf", d + "/l.omf");
  for (const std::string jobs : {"1", "2"}) {
    SCOPED_TRACE("-j " + jobs);
    const auto r = Omf(dir_, d, "extract -j " + jobs + " -o out" + jobs + " c.omf c.omf l.omf");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = d + "/out" + jobs;
    const std::vector<std::string> lines = {out + "/0001.dat", "NULL", out + "/001A.dat"};
    EXPECT_EQ(ReadFileText(out + "/result.log"),
              ManifestText({{"OMF", d + "/c.omf", lines}, {"OMF", d + "/c.omf", lines}, {"OMF", d + "/l.omf", lines}}));
    EXPECT_EQ(Snapshot(out).size(), 3u);  // two item files and result.log
  }
  const Bytes edit = PatternBytes(5000, 21);
  WriteFileBytes(d + "/out1/0001.dat", edit);
  const auto status = Omf(dir_, d, "status out1/result.log");
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "c.omf: entry 0 (id 0001, type 25): edited, goes back in place, 5000 bytes (was 5000), " + d +
                            "/out1/0001.dat\n"
                            "c.omf (in place): 1 edited, goes back in place; 1 unchanged; 1 no data\n"
                            "c.omf (in place): 2 unchanged; 1 no data\n"
                            "l.omf (in place): 2 unchanged; 1 no data\n");
  auto r = Omf(dir_, d, "replay out1/result.log");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto cat = Omf(dir_, d, "cat c.omf 0001");
  EXPECT_TRUE(cat.out == std::string(edit.begin(), edit.end()));

  // Two sections that disagree: the second puts the old bytes back.
  WriteFileBytes(d + "/old.dat", kItem1);
  WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {d + "/out1/0001.dat", "NULL", "NULL"}},
                                            {"OMF", d + "/l.omf", {d + "/old.dat", "NULL", "NULL"}}}));
  fs::copy_file(dir_ / "c.omf", d + "/c.omf", fs::copy_options::overwrite_existing);
  const std::string warning = "Item file " + d + "/old.dat holds other bytes for entry 0 (id 0001) than " + d +
                              "/out1/0001.dat, which an earlier section of this run put back; the item gets those "
                              "of " +
                              d + "/old.dat";
  for (const char* command : {"status m.log", "replay m.log"}) {
    SCOPED_TRACE(command);
    r = Omf(dir_, d, command);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(HasLine(r.err, warning)) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(d + "/c.omf"), ReadFileBytes(dir_ / "c.omf"));
}

// ---------------------------------------------------------------- names

// A name with a line end in it cannot be one line of result.log: read
// back, "c.omf\r" would name the c.omf beside it. It is refused, shown
// with its control characters escaped, before anything is written (the
// output folder is not even created).
TEST_F(OmfSafety, NamesResultLogCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const std::string d = CaseFolder("names");
  fs::copy_file(d + "/c.omf", d + "/c.omf\r");
  const struct {
    std::string args;
    std::string said;
  } cases[] = {
      {"extract -o out \"$(printf 'c.omf\\r')\"",
       "Container \"" + d + "/c.omf\\r\" cannot be named in result.log: its name holds a carriage return (\\r)"},
      {"extract -o \"$(printf 'o\\nut')\" c.omf",
       "Output folder \"" + d + "/o\\nut\" cannot be named in result.log: its name holds a line feed (\\n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = Snapshot(d);
    const auto r = Omf(dir_, d, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.said + "\n");
    EXPECT_EQ(Snapshot(d), before);
  }
}

// ---------------------------------------------------------------- replay warnings

// A warning is said, and ends the run with status 3, with -q as without
// it: -q leaves out the progress line and the notices, never a warning.
TEST_F(OmfSafety, ReplayWarningsEndWithStatusThree) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& d)> manifest;
    std::function<std::string(const std::string& d)> warning;
    // The case's files beside c.omf and p.omf.
    std::function<void(const std::string& d)> prepare = [](const std::string&) {};
    bool writes = false;  // the replay puts d/x.dat into item 0001 of c.omf
    // `warning` is the end of the line (its start is the system's reason).
    bool line_end = false;
  };
  const std::vector<Case> cases = {
      {"a #Source: that does not exist",
       [](const std::string& d) {
         return ManifestText({{"OMF", d + "/nope.omf", {"NULL"}}});
       },
       [](const std::string& d) {
         return "Source container " + d + "/nope.omf does not exist; its item lines are passed over";
       }},
      {"a #Source: while the format is neither OMF nor EOMF",
       [](const std::string& d) {
         return ManifestText({{"", d + "/c.omf", {d + "/x.dat", "NULL", "NULL"}}});
       },
       [](const std::string& d) {
         return "Source container " + d +
                "/c.omf is passed over: the format in force is not OMF or EOMF, and its lines are read as "
                "ordinary lines";
       }},
      {"an EOMF item line naming a missing file",
       [](const std::string& d) {
         return ManifestText({{"EOMF", d + "/p.omf", {"NULL", d + "/missing.dat", "NULL"}}});
       },
       [](const std::string& d) {
         return "Item file " + d + "/missing.dat does not exist; entry 1 (id 0002) keeps its data";
       }},
      {"a manifest without #Source:", [](const std::string&) { return std::string("#Format: OMF\r\nNULL\r\n"); },
       [](const std::string& d) {
         return "Manifest " + d + "/m.log holds no #Source: line; nothing in it was replayed";
       }},
      // The replay stands, but cannot be taken back.
      {"an in-place replay whose undo record cannot be kept (a folder at c.omf-undo)",
       [](const std::string& d) {
         return ManifestText({{"OMF", d + "/c.omf", {d + "/x.dat", "NULL", "NULL"}}});
       },
       [](const std::string& d) { return "; this replay of " + d + "/c.omf cannot be taken back by omf undo"; },
       [](const std::string& d) {
         fs::create_directory(d + "/c.omf-undo");
         WriteFileBytes(d + "/x.dat", PatternBytes(4000, 9));
       },
       true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const std::string quiet : {"", "-q "}) {
      SCOPED_TRACE(std::string(c.what) + (quiet.empty() ? "" : ", -q"));
      const std::string d = CaseFolder("warn" + std::to_string(n++));
      c.prepare(d);
      WriteFileText(d + "/m.log", c.manifest(d));
      const auto r = Omf(dir_, d, "replay " + quiet + "-o out m.log");
      EXPECT_EQ(r.status, 3) << r.err;
      const std::string warning = c.warning(d);
      if (c.line_end) {
        EXPECT_TRUE(Contains(r.err, warning + "\n")) << r.err;
      } else {
        EXPECT_TRUE(HasLine(r.err, warning)) << r.err;
      }
      if (c.writes) {
        EXPECT_EQ(Omf(dir_, d, "cat c.omf 1").out, ReadFileText(d + "/x.dat"));
        EXPECT_FALSE(FileExists(d + "/c.omf-journal"));
        EXPECT_TRUE(fs::is_directory(d + "/c.omf-undo"));
      } else {
        EXPECT_EQ(ReadFileBytes(d + "/c.omf"), ReadFileBytes(dir_ / "c.omf"));
      }
    }
  }
}

// ---------------------------------------------------------------- dry runs

TEST_F(OmfSafety, DryRunWritesNothingAndAgreesWithTheRealRun) {
  struct Case {
    const char* what;
    std::function<void(const std::string& d)> setup;
    std::string args;  // after "replay"; the dry run adds --dry-run
    int status;
    std::function<std::string(const std::string& d)> says;  // a line of stderr; null: none asked
    bool lock_container = false;                            // c.omf held by another opener during both runs
  };
  auto in_place = [&](const std::string& d) { Extract(d, "c.omf", "out"); };
  auto rebuild = [&](const std::string& d) { Extract(d, "p.omf", "pout", true); };
  const std::vector<Case> cases = {
      {"in place, the item file fits",
       [&](const std::string& d) {
         in_place(d);
         WriteFileBytes(d + "/out/0001.dat", PatternBytes(4000, 7));
       },
       "-o new out/result.log", 0, nullptr},
      {"in place, the item file is longer",
       [&](const std::string& d) {
         in_place(d);
         WriteFileBytes(d + "/out/0001.dat", PatternBytes(5001, 7));
       },
       "-o new out/result.log", 3,
       [](const std::string& d) {
         return "Item file " + d +
                "/out/0001.dat is 5001 bytes, longer than the 5000 bytes of entry 0 (id 0001); the item is left "
                "unchanged";
       }},
      {"in place, an item file is missing",
       [&](const std::string& d) {
         in_place(d);
         fs::remove(d + "/out/001A.dat");
       },
       "-o new out/result.log", 1,
       [](const std::string& d) { return "Cannot open file " + d + "/out/001A.dat: No such file or directory"; }},
      {"in place, an item file is a FIFO",
       [&](const std::string& d) {
         in_place(d);
         MakeFifo(d + "/out/001A.dat");
       },
       "-o new out/result.log", 1,
       [](const std::string& d) { return "Cannot open file " + d + "/out/001A.dat: not a regular file"; }},
      {"in place, too few item lines",
       [](const std::string& d) {
         WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {"NULL"}}}));
       },
       "-o new m.log", 1,
       [](const std::string& d) {
         return "List index out of bounds (4): manifest " + d + "/m.log has 1 line after the #Source: line of " + d +
                "/c.omf, whose directory has 3 entries";
       }},
      {"a manifest that holds a NUL byte",
       [](const std::string& d) {
         WriteFileBytes(d + "/A.dat", PatternBytes(3000, 7));
         WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {d + "/A.dat", "NULL", "NULL"}}}) +
                                         std::string(1, '\0') +
                                         ManifestText({{"OMF", d + "/p.omf", {"NULL", "NULL", "NULL"}}}));
       },
       "-o new m.log", 1,
       [](const std::string& d) {
         return "Manifest " + d + "/m.log holds a NUL byte on line 6; nothing in it was replayed";
       }},
      {"in place, an edited item of type 2",
       [&](const std::string& d) {
         Extract(d, "p.omf", "out");
         WriteFileBytes(d + "/out/0002.dat", PatternBytes(700, 9));
       },
       "-o new out/result.log", 3,
       [](const std::string&) {
         return "0002.dat was edited, but items of type 2 go back only through a rebuild: change #Format to EOMF";
       }},
      {"rebuild of an item file with bytes 0xD0, a notice",
       [&](const std::string& d) {
         rebuild(d);
         Bytes data(300, 0x41);
         data[0] = data[10] = data[299] = 0xD0;
         WriteFileBytes(d + "/pout/001A.dat", data);
       },
       "-o new pout/e.log", 0, [](const std::string&) { return "001A.dat: 3 bytes of value 0xD0 stored as 0x50"; }},
      {"in place, a container named twice, the second item file longer than the first",
       [](const std::string& d) {
         WriteFileBytes(d + "/A.dat", PatternBytes(3000, 7));
         WriteFileBytes(d + "/B.dat", PatternBytes(3500, 8));
         WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {d + "/A.dat", "NULL", "NULL"}},
                                                   {"OMF", d + "/c.omf", {d + "/B.dat", "NULL", "NULL"}}}));
       },
       "-o new m.log", 3,
       [](const std::string& d) {
         return "Item file " + d +
                "/B.dat is 3500 bytes, longer than the 3000 bytes of entry 0 (id 0001); the item is left unchanged";
       }},
      {"in place, a container named twice, each section writing another item",
       [](const std::string& d) {
         WriteFileBytes(d + "/A.dat", PatternBytes(3000, 7));
         WriteFileBytes(d + "/Z.dat", PatternBytes(1000, 8));
         WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {d + "/A.dat", "NULL", "NULL"}},
                                                   {"OMF", d + "/c.omf", {"NULL", "NULL", d + "/Z.dat"}}}));
       },
       "-o new m.log", 3,
       [](const std::string& d) {
         return d +
                "/c.omf: an earlier section of this run writes it in place too; its undo record keeps only the "
                "changes of the last section, and an undo takes back only those";
       }},
      {"in place, a folder where the undo record goes",
       [&](const std::string& d) {
         in_place(d);
         WriteFileBytes(d + "/out/0001.dat", PatternBytes(4000, 7));
         fs::create_directory(d + "/c.omf-undo");
       },
       "-o new out/result.log", 3,
       [](const std::string& d) {
         return "Cannot create file " + d + "/c.omf-undo: Is a directory; this replay of " + d +
                "/c.omf cannot be taken back by omf undo";
       }},
      {"in place, the container is in use", [&](const std::string& d) { in_place(d); }, "-o new out/result.log", 1,
       [](const std::string& d) { return "Cannot open file " + d + "/c.omf: the file is in use by another program"; },
       true},
      {"in place, the journal name is taken by a folder",
       [&](const std::string& d) {
         in_place(d);
         fs::create_directory(d + "/c.omf-journal");
       },
       "-o new out/result.log", 1,
       [](const std::string& d) {
         return "Cannot open file " + d + "/c.omf: an unfinished replay left the journal " + d +
                "/c.omf-journal, which cannot be rolled back: not a regular file; move the journal away to keep the "
                "file as it is";
       }},
      {"rebuild into a new folder", rebuild, "-o new pout/e.log", 0, nullptr},
      {"rebuild into the source's own folder", rebuild, "-o . pout/e.log", 1,
       [](const std::string& d) { return "Cannot create file " + d + "/p.omf: it is the container being rebuilt"; }},
      {"rebuild onto a FIFO",
       [&](const std::string& d) {
         rebuild(d);
         fs::create_directory(d + "/rebuilt");
         MakeFifo(d + "/rebuilt/p.omf");
       },
       "-o rebuilt pout/e.log", 1,
       [](const std::string& d) { return "Cannot create file " + d + "/rebuilt/p.omf: not a regular file"; }},
      {"rebuild of an item of type 25",
       [&](const std::string& d) {
         in_place(d);
         WriteFileText(d + "/e.log", Rebuilding(ReadFileText(d + "/out/result.log")));
       },
       "-o new e.log", 1,
       [](const std::string& d) {
         return "Cannot rebuild " + d +
                "/c.omf: item 0001 (entry 0) has ItemType 25; only items of type 2 can be "
                "rebuilt";
       }},
      {"rebuild naming a missing item file",
       [](const std::string& d) {
         WriteFileText(d + "/m.log", ManifestText({{"EOMF", d + "/p.omf", {"NULL", "gone.dat", "NULL"}}}));
       },
       "-o new m.log", 3,
       [](const std::string&) { return "Item file gone.dat does not exist; entry 1 (id 0002) keeps its data"; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = CaseFolder("dry" + std::to_string(n++));
    c.setup(d);
    std::optional<FileStream> holder;
    if (c.lock_container) holder.emplace(FileStream::Open(d + "/c.omf", OpenMode::kReadOnly));
    const auto before = Snapshot(d);

    const auto dry = Omf(dir_, d, "replay --dry-run " + c.args);
    EXPECT_EQ(dry.status, c.status) << dry.err;
    if (c.says) {
      EXPECT_TRUE(HasLine(dry.err, c.says(d))) << dry.err;
    }
    EXPECT_EQ(Snapshot(d), before) << "the dry run changed the folder";

    const auto real = Omf(dir_, d, "replay " + c.args);
    EXPECT_EQ(real.status, c.status) << real.err;
    if (c.says) {
      EXPECT_TRUE(HasLine(real.err, c.says(d))) << real.err;
    }
    if (c.status == 1) {
      EXPECT_EQ(ReadFileBytes(d + "/c.omf"), ReadFileBytes(dir_ / "c.omf"));
    }
  }
}

// ---------------------------------------------------------------- backups

TEST_F(OmfSafety, BackupOncePerRunAndNeverOverAnEarlierOne) {
  const std::string d = CaseFolder("backup");
  const auto original = ReadFileBytes(d + "/c.omf");
  WriteFileBytes(d + "/A.dat", PatternBytes(4000, 7));
  WriteFileBytes(d + "/B.dat", PatternBytes(3000, 8));
  // The container twice in one manifest: backed up before the first write
  // only, so the backup holds the original, not the state in between.
  WriteFileText(d + "/twice.log", ManifestText({{"OMF", d + "/c.omf", {d + "/A.dat", "NULL", "NULL"}},
                                                {"OMF", d + "/c.omf", {d + "/B.dat", "NULL", "NULL"}}}));
  // Both sections write it: only the second can be taken back, as the
  // run warns; and B.dat undoes A.dat's change, which is warned of too.
  auto r = Omf(dir_, d, "replay --backup twice.log");
  ASSERT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(Contains(r.err, d + "/c.omf: an earlier section of this run writes it in place too")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Item file " + d + "/B.dat holds other bytes for entry 0 (id 0001) than " + d + "/A.dat"))
      << r.err;
  EXPECT_EQ(ReadFileBytes(d + "/c.omf.bak"), original);
  EXPECT_FALSE(FileExists(d + "/c.omf.bak.1"));
  ASSERT_EQ(Omf(dir_, d, "extract -o check c.omf").status, 0);
  EXPECT_EQ(ReadFileBytes(d + "/check/0001.dat"), PatternBytes(3000, 8));

  // The next run's backup takes the next free name.
  const auto between = ReadFileBytes(d + "/c.omf");
  WriteFileBytes(d + "/C.dat", PatternBytes(2000, 9));
  WriteFileText(d + "/once.log", ManifestText({{"OMF", d + "/c.omf", {d + "/C.dat", "NULL", "NULL"}}}));
  r = Omf(dir_, d, "replay --backup once.log");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(d + "/c.omf.bak"), original);
  EXPECT_EQ(ReadFileBytes(d + "/c.omf.bak.1"), between);
}

// ---------------------------------------------------------------- signals

// Nothing here depends on how fast the machine is or how busy: the signal
// is sent once the work has begun, however long the program takes to
// start, and while the program is held still (SIGSTOP), so that nothing
// it does comes between the look at whether it still runs and the signals.
// That the stop is prompt shows in the processor time the program takes
// after it, not in the time that passes; the time that passes is only
// bounded, generously, so that a program that does not end fails.
TEST(OmfSignals, AStopEndsTheRunPromptlyWithoutAHalfWrittenItemFile) {
#ifndef OMF_MKBENCH
  GTEST_SKIP() << "needs omf_mkbench (OMF_BUILD_BENCH)";
#else
  // BlockSize 64: about 0.2 s of processor time to check and 0.5 s to
  // extract here, so every signal below lands while the work goes on.
  constexpr std::uint64_t kItemBytes = 128 << 20;
  ScratchDir big;
  const std::string container = big / "big.omf";
  ASSERT_TRUE(MkBench("--block-size 64 --items 3 --sizes 128M --sized-every 0 '" + container + "'"));
  const std::string canonical = fs::canonical(container).string();

  enum class When {
    kOnceTheContainerIsOpen,  // which the program opens after it has set its signal handlers
    kWhileAnItemIsCopied,     // its file holds bytes
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<int> signals;  // sent one right after the other
    When when;
    int status;
    std::string says;      // a line of stderr, "" for none asked
    bool at_once = false;  // ended by the second signal, without the stop report
  };
  const std::string stopped = "Stopped after 0 of 1 containers; result.log not written";
  const std::vector<Case> cases = {
      {"SIGTERM into an extraction",
       {"extract", "-o", "out", container},
       {SIGTERM},
       When::kOnceTheContainerIsOpen,
       143,
       stopped},
      {"SIGINT while an item is copied",
       {"extract", "-o", "out", container},
       {SIGINT},
       When::kWhileAnItemIsCopied,
       130,
       stopped},
      {"SIGHUP while an item is copied",
       {"extract", "-o", "out", container},
       {SIGHUP},
       When::kWhileAnItemIsCopied,
       129,
       stopped},
      {"SIGINT and SIGTERM right after it while an item is copied",
       {"extract", "-o", "out", container},
       {SIGINT, SIGTERM},
       When::kWhileAnItemIsCopied,
       130,
       "",
       true},
      {"SIGTERM into a check",
       {"check", container},
       {SIGTERM},
       When::kOnceTheContainerIsOpen,
       143,
       "Stopped while checking " + container},
      // The document is whole, and says that the run was stopped.
      {"SIGINT while an item is copied, --json",
       {"extract", "--json", "-o", "out", container},
       {SIGINT},
       When::kWhileAnItemIsCopied,
       130,
       stopped},
      {"SIGTERM into a check, --json",
       {"check", "--json", container},
       {SIGTERM},
       When::kOnceTheContainerIsOpen,
       143,
       "Stopped while checking " + container},
  };
  // Without /proc the open container cannot be seen: a pause stands for it.
  const bool proc = HasProc();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = big / ("run" + std::to_string(n++));
    fs::create_directory(d);
    Running omf(d, c.args, d + "/.out", d + "/.err");
    ASSERT_TRUE(omf.Started());
    if (c.when == When::kWhileAnItemIsCopied) {
      ASSERT_TRUE(AwaitWhileRunning(omf, [&] {
        std::error_code ec;
        return fs::file_size(d + "/out/0001.dat", ec) > 0 && !ec;
      }));
    } else if (proc) {
      ASSERT_TRUE(AwaitWhileRunning(omf, [&] { return HoldsOpen(omf.Pid(), canonical); }));
    } else {
      std::this_thread::sleep_for(500ms);
    }
    // Held still while it is looked at and signalled; signals sent one
    // after another then reach it together, as they would a program that
    // had no time to act on the first.
    omf.Signal(SIGSTOP);
    ASSERT_FALSE(omf.Ended()) << "the work was over before the signal";
    const double cpu_before = proc ? CpuSecondsSoFar(omf.Pid()) : -1;
    const auto signalled = std::chrono::steady_clock::now();
    for (int s : c.signals) omf.Signal(s);
    omf.Signal(SIGCONT);
    const int status = omf.Wait();
    const double took = SecondsSince(signalled);

    EXPECT_EQ(status, c.status);
    EXPECT_LT(took, 15.0) << "ended " << took << " s after the signal";
    if (cpu_before >= 0) {
      // The promise is moments: here a few milliseconds, which the rest of
      // the work (a check reads on for 0.2 s) and the exit of a program
      // built with the sanitizers stay well apart from.
      const double cpu_after = omf.CpuSeconds() - cpu_before;
      EXPECT_LT(cpu_after, 0.1) << "took " << cpu_after << " s of processor time after the signal";
      std::printf("%s: ended %.3f s after the signal, with %.3f s of processor time\n", c.what, took, cpu_after);
    }
    const std::string err = Messages(ReadFileText(d + "/.err"));
    if (!c.says.empty()) {
      EXPECT_TRUE(HasLine(err, c.says)) << err;
    }
    if (c.at_once) {
      EXPECT_FALSE(Contains(err, "Stopped")) << err;
    }
    if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
      const auto doc = nlohmann::json::parse(ReadFileText(d + "/.out"), nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << ReadFileText(d + "/.out");
      EXPECT_EQ(doc["interrupted"], true);
      EXPECT_EQ(doc["exit"], c.status);
      EXPECT_EQ(doc["command"], c.args[0]);
    }
    EXPECT_FALSE(FileExists(d + "/out/result.log"));
    if (fs::exists(d + "/out")) {
      for (const auto& e : fs::directory_iterator(d + "/out")) {
        EXPECT_EQ(e.path().extension(), ".dat") << e.path() << " left behind";
        EXPECT_EQ(e.file_size(), kItemBytes) << e.path() << " is a partial copy";
      }
    }
  }
#endif
}

// ---------------------------------------------------------------- killed replays

// Ends the process (a forked child) at the n-th write into `path`, before
// that write.
class KillAtWrite final : public FaultInjector {
 public:
  static constexpr int kKilled = 77;
  KillAtWrite(std::string path, int n) : path_(std::move(path)), left_(n) {}
  int At(FaultSite site, const std::string& path) override {
    if (site == FaultSite::kWrite && path == path_ && --left_ == 0) ::_exit(kKilled);
    return 0;
  }

 private:
  std::string path_;
  int left_;
};

// Replays `manifest` in a forked child that the n-th write into
// `container` ends; returns the child's exit status.
int ReplayKilledAtWrite(const std::string& manifest, const std::string& folder, const std::string& container, int n) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      KillAtWrite kill(container, n);
      SetFaultInjector(&kill);
      manifest::InterpreterState state;
      manifest::InterpreterHost host;
      manifest::InterpretManifest(manifest, folder, state, host);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(OmfSafety, TheNextCommandRollsBackAKilledReplay) {
  struct Case {
    int kill_at_write;
    std::string command;
    bool tells;  // the notice is asked for
  };
  const std::vector<Case> cases = {
      {1, "check c.omf", true},
      {3, "check c.omf", true},
      {5, "check c.omf", true},
      {3, "list c.omf", true},
      {3, "extract -o again c.omf", false},
      {3, "replay keep.log", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + ", killed at write " + std::to_string(c.kill_at_write));
    const std::string d = CaseFolder("killed" + std::to_string(n++));
    Extract(d, "c.omf", "out");
    WriteFileBytes(d + "/out/0001.dat", PatternBytes(5000, 11));
    WriteFileBytes(d + "/out/001A.dat", PatternBytes(1200, 12));
    WriteFileText(d + "/keep.log", ManifestText({{"OMF", d + "/c.omf", {"NULL", "NULL", "NULL"}}}));

    ASSERT_EQ(ReplayKilledAtWrite(d + "/out/result.log", d + "/out", d + "/c.omf", c.kill_at_write),
              KillAtWrite::kKilled);
    ASSERT_TRUE(FileExists(d + "/c.omf-journal"));

    const auto r = Omf(dir_, d, c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.tells) {
      EXPECT_TRUE(HasLine(r.err, "Rolled back an unfinished replay of c.omf")) << r.err;
    }
    EXPECT_EQ(ReadFileBytes(d + "/c.omf"), ReadFileBytes(dir_ / "c.omf"));
    EXPECT_FALSE(FileExists(d + "/c.omf-journal"));
  }
}

// Status and dry runs write nothing, also with an unfinished replay's
// journal beside the container: they say that a rollback is pending and
// tell what the run, which rolls back first, will do.
TEST_F(OmfSafety, StatusAndDryRunsAfterAKilledReplayWriteNothingAndForetellTheRun) {
  struct Case {
    std::string command;
    int status;
    std::string says;   // on stdout, "" for none asked
    bool reads = true;  // reads the container, so tells of the rollback
  };
  const std::vector<Case> cases = {
      {"status out/result.log", 0, "c.omf (in place): 2 edited, go back in place; 1 no data"},
      {"replay --dry-run out/result.log", 0, "c.omf: entry 0 (id 0001, type 25): edited, goes back in place"},
      {"undo --dry-run c.omf", 1, "", false},
      {"undo --dry-run --forget c.omf", 0, "c.omf has no undo record", false},
  };
  int n = 0;
  // Killed before its first write into the container (the journal is
  // there, the container as it was), and half-way through the writes.
  for (int kill_at : {1, 3})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + ", killed at write " + std::to_string(kill_at));
      const std::string d = CaseFolder("pending" + std::to_string(n++));
      Extract(d, "c.omf", "out");
      WriteFileBytes(d + "/out/0001.dat", PatternBytes(4000, 11));
      WriteFileBytes(d + "/out/001A.dat", PatternBytes(1200, 12));
      ASSERT_EQ(ReplayKilledAtWrite(d + "/out/result.log", d + "/out", d + "/c.omf", kill_at), KillAtWrite::kKilled);
      ASSERT_TRUE(FileExists(d + "/c.omf-journal"));
      const auto before = Snapshot(d);
      const auto r = Omf(dir_, d, c.command);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(Snapshot(d), before) << "the command changed the folder";
      if (c.reads) {
        EXPECT_TRUE(HasLine(r.err, "An unfinished replay of " + d + "/c.omf would be rolled back first")) << r.err;
      }
      if (!c.says.empty()) {
        EXPECT_TRUE(Contains(r.out, c.says)) << r.out;
      }
    }
  // What they foretold: the real replay rolls back, then puts both back.
  const std::string d = dir_ / "pending0";
  const auto real = Omf(dir_, d, "replay -v out/result.log");
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(Contains(real.out, "c.omf: 2 items replaced in place")) << real.out;
  EXPECT_EQ(ReadFileBytes(d + "/out/0001.dat"), PatternBytes(4000, 11));
  const auto cat = Omf(dir_, d, "cat c.omf 0001");
  EXPECT_TRUE(cat.out == std::string(reinterpret_cast<const char*>(PatternBytes(4000, 11).data()), 4000));
}

// A container is its file, not its name: a command that reaches it
// through a link rolls back a killed replay first (it never serves the
// half-written bytes), and what it writes then stays.
TEST_F(OmfSafety, AKilledReplayIsRolledBackThroughALinkAndALaterReplaceStays) {
  const std::string d = CaseFolder("link");
  Extract(d, "c.omf", "out");
  WriteFileBytes(d + "/out/0001.dat", PatternBytes(5000, 11));
  WriteFileBytes(d + "/out/001A.dat", PatternBytes(1200, 12));
  fs::create_symlink("c.omf", d + "/l.omf");
  const Bytes original = ReadFileBytes(dir_ / "c.omf");

  ASSERT_EQ(ReplayKilledAtWrite(d + "/out/result.log", d + "/out", d + "/c.omf", 3), KillAtWrite::kKilled);
  ASSERT_TRUE(FileExists(d + "/c.omf-journal"));
  const auto cat = Omf(dir_, d, "cat l.omf 0001");
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_TRUE(HasLine(cat.err, "Rolled back an unfinished replay of l.omf")) << cat.err;
  EXPECT_TRUE(cat.out == std::string(kItem1.begin(), kItem1.end()));
  EXPECT_EQ(ReadFileBytes(d + "/c.omf"), original);
  EXPECT_FALSE(FileExists(d + "/c.omf-journal"));

  ASSERT_EQ(ReplayKilledAtWrite(d + "/out/result.log", d + "/out", d + "/c.omf", 3), KillAtWrite::kKilled);
  const Bytes replaced = PatternBytes(4000, 13);
  WriteFileBytes(d + "/new.dat", replaced);
  const auto replace = Omf(dir_, d, "replace l.omf 0001 new.dat");
  EXPECT_EQ(replace.status, 0) << replace.err;
  EXPECT_TRUE(Contains(replace.err, "Rolled back an unfinished replay of ")) << replace.err;
  const auto list = Omf(dir_, d, "list c.omf");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_FALSE(Contains(list.err, "Rolled back")) << list.err;
  const auto after = Omf(dir_, d, "cat c.omf 0001");
  EXPECT_TRUE(after.out == std::string(replaced.begin(), replaced.end()));
}

// A journal beside a file that is not the one it was written for (another
// container of the same size copied over it) is refused by every command,
// which names the journal and what to do; nothing is written.
TEST_F(OmfSafety, AJournalOfAnotherFileIsRefusedAndNothingIsWritten) {
  const std::string d = CaseFolder("other");
  Extract(d, "c.omf", "out");
  WriteFileBytes(d + "/out/0001.dat", PatternBytes(5000, 11));
  ASSERT_EQ(ReplayKilledAtWrite(d + "/out/result.log", d + "/out", d + "/c.omf", 3), KillAtWrite::kKilled);
  const Bytes other = BuildContainer({{1, 25, PatternBytes(5000, 31)}, {2, 19, {}}, {0x1A, 90, PatternBytes(1200, 32)}},
                                     {.scatter = true})
                          .image.bytes();
  ASSERT_EQ(other.size(), ReadFileBytes(d + "/c.omf").size());
  WriteFileBytes(d + "/c.omf", other);  // as cp does: the same file, other bytes
  const Bytes journal = ReadFileBytes(d + "/c.omf-journal");
  const std::string refused = "c.omf: an unfinished replay left the journal " + fs::canonical(d).string() +
                              "/c.omf-journal, which cannot be rolled back: ";
  for (const char* command : {"check c.omf", "list c.omf", "cat c.omf 0001", "extract -o again c.omf"}) {
    SCOPED_TRACE(command);
    const auto r = Omf(dir_, d, command);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "Cannot open file ")) << r.err;
    EXPECT_TRUE(Contains(r.err, refused)) << r.err;
    EXPECT_TRUE(Contains(r.err, "; move the journal away to keep the file as it is\n")) << r.err;
    EXPECT_EQ(ReadFileBytes(d + "/c.omf"), other);
    EXPECT_EQ(ReadFileBytes(d + "/c.omf-journal"), journal);
  }
}

TEST(OmfKilledReplay, ARealKillDuringTheWritesIsRolledBackByTheNextCheck) {
#ifndef OMF_MKBENCH
  GTEST_SKIP() << "needs omf_mkbench (OMF_BUILD_BENCH)";
#else
  ScratchDir big;
  const std::string container = big / "big.omf";
  const std::string original = big / "original.omf";
  ASSERT_TRUE(MkBench("--block-size 4096 --items 2 --sizes 128M --sized-every 1 '" + container + "'"));
  fs::copy_file(container, original);
  const auto extract = Omf(TempDir(), big.path(), "extract -o out big.omf");
  ASSERT_EQ(extract.status, 0) << extract.err;
  // Item files of the same sizes with other bytes: every data byte changes.
  ASSERT_TRUE(MkBench("--block-size 4096 --items 2 --sizes 128M --sized-every 1 --data-seed 2 --expect-dir '" +
                      big.path() + "/out' /dev/null"));

  {
    Running omf(big.path(), {"replay", "out/result.log"}, big / ".out", big / ".err");
    ASSERT_TRUE(omf.Started());
    // The journal gets its name once complete, right before the writes.
    ASSERT_TRUE(AwaitWhileRunning(omf, [&] { return FileExists(container + "-journal"); }));
    std::this_thread::sleep_for(5ms);
    omf.Signal(SIGKILL);
    ASSERT_EQ(omf.Wait(), 128 + SIGKILL) << "the replay ended before the kill";
  }
  ASSERT_TRUE(FileExists(container + "-journal"));

  TempDir logs;
  const auto r = Omf(logs, big.path(), "check " + container);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasLine(r.err, "Rolled back an unfinished replay of " + container)) << r.err;
  EXPECT_TRUE(SameBytes(container, original));
  EXPECT_FALSE(FileExists(container + "-journal"));
#endif
}

// ---------------------------------------------------------------- failures end in a message

TEST_F(OmfSafety, AGoneWorkingFolderOrTooLittleMemoryEndsInAMessageNotAnAbort) {
  const std::string d = CaseFolder("limits");
  WriteFileText(d + "/m.log", ManifestText({{"OMF", d + "/c.omf", {"NULL", "NULL", "NULL"}}}));
  // 1 GiB of zero bytes, no disk taken: more than the memory limit allows.
  for (const char* name : {"/big.log", "/big.lst"}) {
    std::ofstream(d + name).close();
    fs::resize_file(d + name, 1ull << 30);
  }
  const std::string gone = "mkdir gone && cd gone && rmdir ../gone && ";
  const std::string limited = "ulimit -v 400000 && ";
  struct Case {
    const char* what;
    std::string before;
    std::string args;
    std::string says;  // a line of stderr, or the start of one
  };
  std::vector<Case> cases = {
      {"extract a relative container", gone, "extract -o " + d + "/out c.omf",
       "Cannot open file c.omf: the current folder cannot be read: No such file or directory"},
      {"extract into the current folder", gone, "extract " + d + "/c.omf",
       "Cannot open file .: the current folder cannot be read: No such file or directory"},
      {"replay a relative manifest", gone, "replay m.log",
       "Cannot open file m.log: the current folder cannot be read: No such file or directory"},
  };
#ifndef OMF_ADDRESS_LIMIT_UNUSABLE
  cases.push_back({"replay a manifest over the memory limit", limited, "replay big.log",
                   "Not enough memory to process " + d + "/big.log"});
  cases.push_back(
      {"replay a project list over the memory limit", limited, "replay --list big.lst", "Not enough memory"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Omf(dir_, d, c.args, c.before);
    EXPECT_EQ(r.status, 1) << r.err;  // 134 would be an abort
    EXPECT_TRUE(Contains("\n" + r.err, "\n" + c.says)) << r.err;
  }
}

TEST(OmfHostileContainer, ManyEntriesLeadingToOneLoopingItemAreRefusedAsCorrupt) {
#ifndef OMF_MKBENCH
  GTEST_SKIP() << "needs omf_mkbench (OMF_BUILD_BENCH)";
#else
  // 16 MiB: 349,000 entries, each leading to an item that claims 8 MiB of
  // data along a chain that loops inside one block.
  TempDir dir;
  const std::string container = dir / "hostile.omf";
  ASSERT_TRUE(MkBench("--block-size 4096 --items 349000 --looping-item '" + container + "'"));
  ASSERT_GE(fs::file_size(container), 16u << 20);
  fs::create_directory(dir / "out");
  for (const std::string& args : {"check " + container, "extract -o out " + container}) {
    SCOPED_TRACE(args);
    const auto r = Omf(dir, dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.err;  // 124: it did not end
    EXPECT_EQ(r.err.rfind("Corrupt container " + container + ": entry 0 (id 0001): data: NextLink", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "which the run has passed already")) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
#endif
}

// ---------------------------------------------------------------- limits

// Under `ulimit -f` a write past the limit fails with the system's reason:
// an extraction removes the item file it was writing and ends with
// status 1; an in-place replay writes nothing into the container and says
// so. Nothing ends with SIGXFSZ (status 153).
TEST_F(OmfSafety, AFileSizeLimitEndsTheRunWithAMessage) {
  const std::string d = CaseFolder("fsize");
  Extract(d, "c.omf", "edit");
  WriteFileBytes(d + "/edit/001A.dat", PatternBytes(1200, 9));
  const Bytes before = ReadFileBytes(d + "/c.omf");
  // sh counts the limit in blocks of 512 bytes: 2048 bytes here, less than
  // the first item's 5000 and than the replay's journal.
  const std::string limited = "ulimit -f 4 && ";
  auto r = Omf(dir_, d, "extract -o out c.omf", limited);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "Stream write error") && Contains(r.err, "File too large")) << r.err;
  EXPECT_TRUE(HasLine(r.err, "Stopped after 0 of 1 containers; result.log not written")) << r.err;
  EXPECT_TRUE(fs::is_empty(d + "/out"));

  r = Omf(dir_, d, "replay edit/result.log", limited);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "File too large") && Contains(r.err, d + "/c.omf is unchanged")) << r.err;
  EXPECT_EQ(ReadFileBytes(d + "/c.omf"), before);
  EXPECT_FALSE(FileExists(d + "/c.omf-journal"));
}

// Started with a stop signal ignored (nohup, a shell's background job),
// omf keeps it ignored: `omf cat` into a pipe that is read late goes on
// through the signal to its end.
TEST(OmfSignals, ASignalIgnoredAtStartStaysIgnored) {
  TempDir dir;
  const Bytes item = PatternBytes(1 << 20, 5);  // more than a pipe holds
  BuildContainer({{1, 2, item}}).image.WriteTo(dir / "c.omf");
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(signal, SIG_IGN);
      ::dup2(pipe_ends[1], 1);
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      ::execl(OMF_BINARY, OMF_BINARY, "cat", (dir / "c.omf").c_str(), "1", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    ::close(pipe_ends[1]);
    std::this_thread::sleep_for(200ms);  // the pipe is full: omf waits to write
    ::kill(child, signal);
    std::this_thread::sleep_for(100ms);
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(pipe_ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
    EXPECT_EQ(got.size(), item.size());
  }
}

// ---------------------------------------------------------------- readers and writers

// Readers share a container: while another reader holds it (an extraction,
// the browser), check, cat, list and extract read it too, and an in-place
// replay is refused; while a writer holds it (a replay), every reader is
// refused as "in use".
TEST_F(OmfSafety, ReadersShareAContainerWritersHoldItAlone) {
  const std::string d = CaseFolder("share");
  Extract(d, "c.omf", "edit");
  WriteFileBytes(d + "/edit/001A.dat", PatternBytes(1200, 9));
  const std::string in_use = "c.omf: the file is in use by another program";
  struct Case {
    std::string args;
    int status_beside_a_reader;  // and beside a writer: 1, in use
  };
  const std::vector<Case> cases = {
      {"check c.omf", 0},
      {"cat c.omf 1", 0},
      {"list c.omf", 0},
      {"extract --force -o out c.omf", 0},
      {"replay edit/result.log", 1},
      {"replace c.omf 1a edit/001A.dat", 1},
  };
  for (const OpenMode held : {OpenMode::kReadShared, OpenMode::kReadWrite}) {
    auto holder = FileStream::Open(d + "/c.omf", held);
    for (const auto& c : cases) {
      const bool beside_reader = held == OpenMode::kReadShared;
      SCOPED_TRACE(c.args + (beside_reader ? " beside a reader" : " beside a writer"));
      const auto r = Omf(dir_, d, c.args);
      EXPECT_EQ(r.status, beside_reader ? c.status_beside_a_reader : 1) << r.err;
      if (r.status != 0) {
        EXPECT_TRUE(Contains(r.err, in_use)) << r.err;
      }
    }
  }
}

// ---------------------------------------------------------------- inputs first, result.log after an early end

// A folder given as a container (as `tar` takes one), or a missing one, is
// refused before the first item file is written.
TEST_F(OmfSafety, EveryInputIsCheckedBeforeTheFirstItemFile) {
  const std::string d = CaseFolder("inputs");
  fs::create_directory(d + "/out");
  const std::string cases[][2] = {
      {"c.omf out/", "Cannot open file " + d + "/out/: not a regular file"},
      {"c.omf missing.omf", "Cannot open file " + d + "/missing.omf: No such file or directory"},
  };
  for (const auto& [inputs, says] : cases) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(inputs + std::string(", -j ") + jobs);
      const auto r = Omf(dir_, d, std::string("extract -j ") + jobs + " -o out " + inputs);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err, says + "\n");
      EXPECT_TRUE(fs::is_empty(d + "/out"));
    }
  }
}

// A container that fails part-way ends the run; result.log lists the
// containers completed before it, the final message says so, and the
// containers after it leave nothing, with one worker or several.
TEST_F(OmfSafety, AfterAFailureResultLogListsTheCompletedContainers) {
  const std::string d = CaseFolder("failure");
  auto bad = BuildContainer({{4, 2, PatternBytes(3000, 4)}});
  bad.image.SetLink(static_cast<std::uint32_t>((bad.data_header_pos[0] + 12) / 512), 0, 0);
  bad.image.WriteTo(d + "/bad.omf");
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = std::string("out") + jobs;
    const auto r = Omf(dir_, d, std::string("extract -j ") + jobs + " -o " + out + " c.omf bad.omf p.omf");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(HasLine(r.err, "Stopped after 1 of 3 containers; result.log lists the 1 completed")) << r.err;
    const std::string log = ReadFileText(d + "/" + out + "/result.log");
    EXPECT_EQ(log.rfind("#Format: OMF\r\n#Source: " + d + "/c.omf\r\n", 0), 0u) << log;
    EXPECT_FALSE(Contains(log, "bad.omf")) << log;
    EXPECT_FALSE(Contains(log, "p.omf")) << log;
    auto files = Snapshot(d + "/" + out);
    files.erase("result.log");
    EXPECT_EQ(files.size(), 2u);  // c.omf's two item files, none of p.omf's
    if (first.empty()) {
      first = files;
    } else {
      EXPECT_TRUE(files == first);
    }
  }
}

#ifdef OMF_TOOL_BINARY
// omf-tool answers --help and --version without a window or a display.
TEST(OmfTool, HelpAndVersionNeedNoDisplay) {
  TempDir dir;
  for (const char* platform : {"", "QT_QPA_PLATFORM=xcb "}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(platform) + option);
      const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + platform +
                              "timeout 20 '" OMF_TOOL_BINARY "' " + option + " >'" + (dir / ".out") + "' 2>'" +
                              (dir / ".err") + "' </dev/null";
      const int raw = std::system(cmd.c_str());
      EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFileText(dir / ".err");
      const std::string out = ReadFileText(dir / ".out");
      EXPECT_EQ(out.rfind(std::string(option) == "--help" ? "Usage: omf-tool " : "omf-tool ", 0), 0u) << out;
      EXPECT_EQ(ReadFileText(dir / ".err"), "");
    }
  }
}
#endif

}  // namespace
}  // namespace omf
