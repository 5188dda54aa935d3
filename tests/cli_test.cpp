// End to end through the `omf` binary: files, result.log, output and exit
// statuses.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/child_process.h"
#include "support/container_builder.h"
#include "support/temp_dir.h"

namespace omf {
namespace {

using testing::BuildContainer;
using testing::Bytes;
using testing::FileExists;
using testing::PatternBytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TempDir;

// Runs `omf <args>` in `cwd`; stdout and stderr are files (dir/.out,
// dir/.err), not terminals.
testing::ProgramOutcome Omf(const TempDir& dir, const std::string& cwd, const std::string& args) {
  // Relative arguments such as scene.omf resolve against `cwd`. Every run with the same `dir`
  // captures into the same .out and .err, so each test reads the returned outcome before starting
  // the next run.
  return testing::RunProgram(OMF_BINARY, args, cwd, dir / "");
}

// An item's data as a rebuild stores it: 0xD0 bytes become 0x50, and a
// last byte that is not 0 gets a 0 after it.
Bytes StoredByRebuild(Bytes data) {
  // Each 0xD0 byte becomes 0x50 and every other byte stays. For example {0x10, 0xD0} becomes
  // {0x10, 0x50}.
  for (auto& b : data) b = b == 0xD0 ? 0x50 : b;
  // back() needs at least one byte, so callers pass non-empty data. In the example the last byte
  // is 0x50, which is not 0, so a 0 is appended and the result is {0x10, 0x50, 0x00}. Data already
  // ending in 0 gains nothing.
  if (data.back() != 0) data.push_back(0);
  return data;
}

using Outcome = testing::ProgramOutcome;

#ifndef _WIN32
// POSIX shells only. Runs `omf <args>` in `cwd` with stdout going to
// `stdout_to` (such as /dev/full); `out` stays empty.
Outcome OmfTo(const TempDir& dir, const std::string& cwd, const std::string& args, const std::string& stdout_to) {
  // The shell gets `args` unquoted, so it splits them into words as on a command line. The paths
  // are in single quotes. Stdin comes from /dev/null, so omf never waits on input.
  const std::string cmd =
      "cd '" + cwd + "' && '" OMF_BINARY "' " + args + " >'" + stdout_to + "' 2>'" + (dir / ".err") + "' </dev/null";
  // std::system returns a raw wait status, not the exit code. WEXITSTATUS takes the code out of
  // it.
  const int raw = std::system(cmd.c_str());
  // `out` is empty because stdout went to `stdout_to`, not to a file this helper reads.
  return {WEXITSTATUS(raw), "", ReadFileText(dir / ".err")};
}

// Runs `omf <args> | <reader>` in `cwd`: `out` is what the reader wrote,
// `status` and `err` are omf's own.
Outcome OmfPiped(const TempDir& dir, const std::string& cwd, const std::string& args, const std::string& reader) {
  // In a pipeline the shell's status is the reader's. So a subshell runs omf and then echoes omf's
  // own $? into .status. The subshell's stdout, which is omf's stdout, feeds `reader`, and the
  // reader's output lands in .out.
  const std::string cmd = "cd '" + cwd + "' && ( '" OMF_BINARY "' " + args + " 2>'" + (dir / ".err") +
                          "' </dev/null; echo $? >'" + (dir / ".status") + "' ) | " + reader + " >'" + (dir / ".out") +
                          "'";
  // The return value is the pipeline's status, which belongs to the reader, so it is ignored. The
  // status is read from .status instead.
  std::system(cmd.c_str());
  // .status holds text such as "0\n". std::stoi stops at the newline.
  return {std::stoi(ReadFileText(dir / ".status")), ReadFileText(dir / ".out"), ReadFileText(dir / ".err")};
}
#endif

#ifdef _WIN32
// Runs `omf <args>` in `cwd` with stdout going into a pipe whose reader
// takes `keep` bytes and closes it (as `| head -c` does): `out` is what it
// read, `status` and `err` are omf's own.
Outcome OmfPiped(const TempDir& dir, const std::string& cwd, const std::string& args, std::size_t keep) {
  // bInheritHandle is TRUE, so every handle made with these attributes passes to the child. The
  // read end is then made non-inheritable, so only the parent holds it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  // If no pipe can be made, the outcome reports status -1 and "no pipe", and no process is
  // started.
  if (::CreatePipe(&read_end, &write_end, &inherit, 0) == 0) return {-1, "", "no pipe"};
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // STARTF_USESTDHANDLES makes the child use the three handles set below instead of the parent's.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Stdin opens the NUL device, so the child sees end of input at once.
  startup.hStdInput = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = write_end;
  // CREATE_ALWAYS truncates the .err of an earlier run. The child's stderr goes there, and it is
  // read back after the wait.
  startup.hStdError = ::CreateFileW(NativePath(dir / ".err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
  // The command line holds the quoted binary path followed by `args` as written. Any splitting or
  // wildcard expansion of the arguments is left to omf.
  std::wstring command = L"\"" + NativePath(OMF_BINARY).wstring() + L"\" " + NativePath(args).wstring();
  PROCESS_INFORMATION process{};
  // The fifth argument, TRUE, lets the child inherit the handles marked inheritable above. `cwd`
  // becomes the child's working folder.
  const bool started = ::CreateProcessW(NativePath(OMF_BINARY).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, NativePath(cwd).c_str(), &startup, &process) != 0;
  // The parent closes its copies of the child's handles, even when CreateProcessW failed. Closing
  // write_end matters most: while the parent still holds it, ReadFile would never see end of file
  // after the child exits.
  for (HANDLE h : {startup.hStdInput, write_end, startup.hStdError}) ::CloseHandle(h);
  // The buffer holds at most `keep` bytes. Whatever the child writes beyond them is never read.
  std::string out(keep, '\0');
  DWORD got = 0;
  // Reading stops once `keep` bytes have come, or when ReadFile fails, as it does on a broken pipe
  // after the child ends. For example, with keep = 16 and a first read of 16 bytes, got reaches 16
  // and the loop ends.
  for (DWORD n = 0; started && got < keep &&
                    ::ReadFile(read_end, out.data() + got, static_cast<DWORD>(keep - got), &n, nullptr) != 0;) {
    // `n` is the count of the latest read. A short read leaves room, and the next pass asks for
    // only keep - got bytes.
    got += n;
  }
  // `out` is trimmed to the bytes actually read, which is fewer than `keep` if the child wrote
  // less.
  out.resize(got);
  ::CloseHandle(read_end);
  // If the process never started, the status stays (DWORD)-1 and becomes -1 as an int.
  DWORD status = static_cast<DWORD>(-1);
  if (started) {
    // Waits at most 60000 ms. A child still running is then ended with exit code 99, and the next
    // wait lets it finish exiting before its code is read.
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  // The DWORD exit code is cast to int, so a test compares it with 0, 1, 2 or 3 as on POSIX.
  return {static_cast<int>(status), out, ReadFileText(dir / ".err")};
}
#endif

// Whether every line of `err` is a message of omf's own.
bool AllPrefixed(const std::string& err) {
  // Empty stderr, or stderr whose last line has no newline, counts as false. A caller that accepts
  // empty stderr tests for it first, as DocumentOf does.
  if (err.empty() || err.back() != '\n') return false;
  // `at` moves to the start of each line. The last line ends in '\n', so its find returns size - 1
  // and `at` becomes size, which ends the loop. For example, "omf: a\nomf: b\n" checks offsets 0
  // and 7 and stops at 14.
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    // compare takes at most 5 characters from `at`, so a line shorter than "omf: " fails too.
    if (err.compare(at, 5, "omf: ") != 0) return false;
  }
  return true;
}

// A command that is refused: nothing on stdout, `status`, and on stderr
// messages of omf's own; exactly `err` unless that is empty.
struct Refusal {
  // Everything after the program name, split into words by the runner.
  std::string args;
  // The exact stderr expected. When empty, only the "omf: " prefix of each line is checked.
  std::string err;
};

// Each case runs in the folder's root. `status` is 2 for usage errors and 1 for refusals at run
// time, as the tests below call it. A run fails the test if it writes anything to stdout.
void ExpectRefused(const TempDir& dir, int status, const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto r = Omf(dir, dir.path(), c.args);
    EXPECT_EQ(r.status, status) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_TRUE(AllPrefixed(r.err)) << c.args << "\n" << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }
}

// The first line of `omf list`.
const std::string kListHeader = " index        id   type  kind              size  file\n";

// Copies raw bytes into a std::string, so item data can be compared with a captured stdout.
std::string Text(const testing::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each test gets a fresh TempDir holding scene.omf, two.omf and bad.omf from SetUp. Tests may add
// files, and they change these containers only where they mean to.
class OmfCli : public ::testing::Test {
 protected:
  // The three containers are written before every test, so tests that edit scene.omf never see the
  // edits of another test.
  void SetUp() override {
    // scene.omf has entries with ids 1, 2 and 0x1A and types 25, 19 and 2. The list test shows
    // type 25 as "in place", 19 as "no data" and 2 as "data". Entry 1 has 5000 bytes, entry 2 none
    // and entry 0x1A 1200 bytes, so its block chains span several 512-byte blocks.
    BuildContainer({{1, 25, PatternBytes(5000, 1)}, {2, 19, {}}, {0x1A, 2, PatternBytes(1200, 2)}})
        .image.WriteTo(dir_ / "scene.omf");
    // A five-digit id, 0x12345, gives the file name 12345.dat, which is wider than the usual four
    // hex digits.
    BuildContainer({{0x12345, 90, PatternBytes(70, 3)}}).image.WriteTo(dir_ / "two.omf");
    // BuildContainer returns the image together with the positions it used. bad.omf is altered
    // through them below.
    auto bad = BuildContainer({{4, 2, PatternBytes(3000, 4)}});
    // The block number is the position past the item's data header, divided by 512 with integer
    // division. For example, a position of 1036 gives block 2. The tests expect omf to report this
    // container as corrupt with "NextLink is 0" for entry 0.
    bad.image.SetLink(static_cast<std::uint32_t>((bad.data_header_pos[0] + 12) / 512), 0, 0);
    bad.image.WriteTo(dir_ / "bad.omf");
  }
  // A fresh temporary folder per test. Each run's working folder and captured output live in it.
  TempDir dir_;
};

// Checks the manifest text byte for byte, with CRLF line ends, together with the bytes of each
// item file.
TEST_F(OmfCli, ExtractWritesItemFilesAndResultLogByteForByte) {
  // Relative container paths are made absolute; -o is created, made
  // absolute and normal.
  auto r = Omf(dir_, dir_.path(), "extract -o ./out/x/../y/ scene.omf two.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
  // Per container the manifest holds "#Format:", then "#Source:" with the absolute path, then one
  // line per directory entry: the item file's absolute path, or NULL for an entry without data.
  // Containers follow in argument order.
  EXPECT_EQ(ReadFileText(dir_ / "out/y/result.log"),
            "#Format: OMF\r\n#Source: " + (dir_ / "scene.omf") + "\r\n" + (dir_ / "out/y/0001.dat") + "\r\nNULL\r\n" +
                (dir_ / "out/y/001A.dat") + "\r\n#Format: OMF\r\n#Source: " + (dir_ / "two.omf") + "\r\n" +
                (dir_ / "out/y/12345.dat") + "\r\n");
  // The item files hold the items' data unchanged, with no padding from the 512-byte blocks.
  EXPECT_EQ(ReadFileBytes(dir_ / "out/y/0001.dat"), PatternBytes(5000, 1));
  EXPECT_EQ(ReadFileBytes(dir_ / "out/y/001A.dat"), PatternBytes(1200, 2));
  EXPECT_EQ(ReadFileBytes(dir_ / "out/y/12345.dat"), PatternBytes(70, 3));
}

// Without -o, the item files and result.log go to the working folder.
TEST_F(OmfCli, ExtractDefaultsToTheCurrentFolder) {
  std::filesystem::create_directory(dir_ / "here");
  // Run from dir_/here, so the relative ../two.omf still has to appear as the absolute
  // dir_/two.omf in the manifest.
  auto r = Omf(dir_, dir_ / "here", "extract ../two.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(dir_ / "here/result.log"),
            "#Format: OMF\r\n#Source: " + (dir_ / "two.omf") + "\r\n" + (dir_ / "here/12345.dat") + "\r\n");
}

// Failures stop the run before it writes anything.
TEST_F(OmfCli, ErrorsEndTheRunWithMessageAndStatus) {
  // Every container is opened before the first item file is written.
  auto r = Omf(dir_, dir_.path(), "extract -o out scene.omf missing.omf two.omf");
  // missing.omf stands between two readable containers. Status 1, and scene.omf's items are not
  // written either.
  EXPECT_EQ(r.status, 1);
  // The message names the absolute path and the system's reason.
  EXPECT_EQ(r.err, "omf: Cannot open file " + (dir_ / "missing.omf") + ": No such file or directory\n");
  EXPECT_FALSE(FileExists(dir_ / "out/result.log"));
  EXPECT_FALSE(FileExists(dir_ / "out/0001.dat"));
  EXPECT_FALSE(FileExists(dir_ / "out/12345.dat"));

  // A second run against an output folder that the first run left without result.log.
  r = Omf(dir_, dir_.path(), "extract -o out bad.omf");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 only matches at the start, so this is a prefix check on the message.
  EXPECT_EQ(r.err.rfind("omf: Corrupt container " + (dir_ / "bad.omf") + ": entry 0 (id 0004): data: NextLink is 0", 0),
            0u)
      << r.err;
  // The corrupt item is not written even partly.
  EXPECT_FALSE(FileExists(dir_ / "out/0004.dat"));
}

// --keep-going goes on past bad.omf, writes the other containers and ends with status 3.
TEST_F(OmfCli, KeepGoingLeavesFailuresOutAndExitsThree) {
  auto r = Omf(dir_, dir_.path(), "extract --keep-going -o out scene.omf bad.omf two.omf");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Corrupt container " + (dir_ / "bad.omf")), std::string::npos) << r.err;
  // The summary counts containers, not items: scene.omf and two.omf are done, bad.omf failed.
  EXPECT_NE(r.err.find("omf: 2 containers done, 1 failed\n"), std::string::npos) << r.err;
  const std::string log = ReadFileText(dir_ / "out/result.log");
  // A failed container leaves no #Source block, so a later replay of this manifest does not touch
  // it.
  EXPECT_EQ(log.find("bad.omf"), std::string::npos);
  EXPECT_NE(log.find("#Source: " + (dir_ / "two.omf") + "\r\n"), std::string::npos);
}

// The text rows have fixed-width columns, and the last line gives entry and item counts and the
// byte total.
TEST_F(OmfCli, ListShowsHeaderKindsAndTotals) {
  // Two spellings of the same listing that differ only in the size column.
  const struct {
    const char* args;
    // The human-readable sizes divide by 1024 and keep one decimal. 5000/1024 is 4.88, so "4.9K".
    // 1200/1024 is 1.17, so "1.2K". 6200/1024 is 6.05, so "6.1K".
    const char* sizes[3];  // of 0001, of 001A, in all
  } forms[] = {
      {"list scene.omf", {"5000", "1200", "6200"}},
      {"list --human-readable scene.omf", {"4.9K", "1.2K", "6.1K"}},
  };
  for (const auto& f : forms) {
    auto r = Omf(dir_, dir_.path(), f.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // 400 bytes is enough for the three rows and the total line with these sizes.
    char rows[400];
    // %12s right-aligns each size in the 12-character column, as the "-" of the no-data row is
    // aligned.
    std::snprintf(rows, sizeof rows,
                  "     0      0001     25  in place  %12s  0001.dat\n"
                  "     1      0002     19  no data              -  NULL\n"
                  "     2      001A      2  data      %12s  001A.dat\n"
                  "3 entries, 2 items with data, %s bytes\n",
                  f.sizes[0], f.sizes[1], f.sizes[2]);
    // Header and rows together make the whole stdout. With one container there is no "name:" line.
    EXPECT_EQ(r.out, kListHeader + rows) << f.args;
  }

  // The keys of the first form stay, id_hex and kind join them.
  auto r = Omf(dir_, dir_.path(), "list --json scene.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  // Every row repeats its container, so rows from several containers can share one flat array.
  const std::string c = "{\"container\":\"scene.omf\",";
  // One array, one object per line. "id" is decimal (26 for 0x1A) and "id_hex" is padded to four
  // digits. "size" and "file" are null for the entry without data.
  EXPECT_EQ(r.out, "[" + c +
                       "\"index\":0,\"id\":1,\"id_hex\":\"0001\",\"type\":25,\"kind\":\"in place\",\"size\":5000,"
                       "\"file\":\"0001.dat\"},\n" +
                       c +
                       "\"index\":1,\"id\":2,\"id_hex\":\"0002\",\"type\":19,\"kind\":\"no data\",\"size\":null,"
                       "\"file\":null},\n" +
                       c +
                       "\"index\":2,\"id\":26,\"id_hex\":\"001A\",\"type\":2,\"kind\":\"data\",\"size\":1200,"
                       "\"file\":\"001A.dat\"}]\n");
}

// Several containers in one run: text blocks with a heading each, JSON rows, and check lines.
TEST_F(OmfCli, ListAndCheckTakeSeveralContainers) {
  // Named as one extraction of the same containers would name the files.
  BuildContainer({{1, 2, PatternBytes(10, 5)}}).image.WriteTo(dir_ / "again.omf");
  // With more than one container, each block starts with "name:" and the blocks are separated by a
  // blank line.
  auto r = Omf(dir_, dir_.path(), "list two.omf again.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "two.omf:\n" + kListHeader +
                       "     0     12345     90  in place            70  12345.dat\n"
                       "1 entries, 1 items with data, 70 bytes\n"
                       "\n"
                       "again.omf:\n" +
                       kListHeader +
                       "     0      0001      2  data                10  0001.dat\n"
                       "1 entries, 1 items with data, 10 bytes\n");
  // again.omf comes first and takes 0001.dat, so scene.omf's item 1 is listed as 0001-2.dat, the
  // name an extraction of the same arguments would give it.
  r = Omf(dir_, dir_.path(), "list --json again.omf scene.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"container\":\"scene.omf\",\"index\":0,\"id\":1,\"id_hex\":\"0001\",\"type\":25,"
                       "\"kind\":\"in place\",\"size\":5000,\"file\":\"0001-2.dat\"}"),
            std::string::npos)
      << r.out;

  // A container that cannot be read: the others are listed, as text or
  // as JSON rows, and the status is 1 either way.
  r = Omf(dir_, dir_.path(), "list scene.omf missing.omf two.omf");
  // One unreadable container makes the status 1, but the readable ones before and after it are
  // still listed.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("scene.omf:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("two.omf:\n"), std::string::npos) << r.out;
  // The path is given as written, relative, where extract's message made it absolute.
  EXPECT_EQ(r.err, "omf: Cannot open file missing.omf: No such file or directory\n");
  r = Omf(dir_, dir_.path(), "list --json scene.omf missing.omf");
  EXPECT_EQ(r.status, 1);
  // The JSON array holds only scene.omf's three rows and stays valid JSON.
  EXPECT_EQ(nlohmann::json::parse(r.out).size(), 3u) << r.out;
  EXPECT_EQ(r.err, "omf: Cannot open file missing.omf: No such file or directory\n");

  // check reports each container on stdout and each failure on stderr, and the status is 1 when
  // any container fails.
  r = Omf(dir_, dir_.path(), "check scene.omf bad.omf two.omf");
  EXPECT_EQ(r.status, 1);
  // The OK line gives the block size that the container was built with, 512 here.
  EXPECT_EQ(r.out.find("scene.omf: OK, block size 512, "), 0u) << r.out;
  EXPECT_NE(r.out.find("\ntwo.omf: OK, "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("omf: Corrupt container bad.omf: ", 0), 0u) << r.err;
  // The status is 0 only when every container passes.
  EXPECT_EQ(Omf(dir_, dir_.path(), "check scene.omf two.omf").status, 0);
}

// Digests from list --sha256 are checked against files a real extraction wrote, in both the JSON
// and the text form.
TEST_F(OmfCli, ListSha256IsThatOfTheExtractedFiles) {
  // A plain item, an item of the sized form, an entry without data, an
  // entry sharing an item, and an item larger than one read-ahead chunk
  // whose chain jumps about the file.
  const std::vector<testing::TestItem> items = {{1, 2, PatternBytes(1200, 1)},
                                                {2, 25, PatternBytes(5000, 2)},
                                                {3, 19, {}},
                                                {4, 90, {}, std::nullopt, 1},
                                                {5, 2, PatternBytes((std::size_t{9} << 20) + 3, 5)}};
  // 1024-byte blocks, and scatter makes the chains jump about the file.
  BuildContainer(items, {.block_size = 1024, .scatter = true}).image.WriteTo(dir_ / "hashed.omf");
  // -q: the extraction runs quietly, and only its status is checked.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -q -o out hashed.omf").status, 0);
  // Hashes an item file that the extraction wrote, with the same Sha256Hex that the expected
  // values use.
  const auto file_digest = [&](const std::string& name) {
    const Bytes bytes = ReadFileBytes(dir_ / ("out/" + name));
    return Sha256Hex(bytes.data(), bytes.size());
  };

  // --json and --sha256 together add a "sha256" member to each row.
  auto r = Omf(dir_, dir_.path(), "list --sha256 --json hashed.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  // One row per directory entry, including the one without data and the one sharing an item.
  ASSERT_EQ(doc.size(), items.size());
  for (const auto& e : doc) {
    // A row without a file has no data to hash, so its digest must be null too.
    if (e["file"].is_null()) {
      EXPECT_TRUE(e["sha256"].is_null()) << e;
    } else {
      EXPECT_EQ(e["sha256"], file_digest(e["file"].get<std::string>())) << e;
    }
  }
  // Entry 3 shares entry 1's item, so their digests are equal.
  EXPECT_EQ(doc[3]["sha256"], doc[1]["sha256"]);

  // In the text form the digest stands before the file name, as in
  // sha256sum's lines; "-" for an entry without data.
  r = Omf(dir_, dir_.path(), "list --sha256 hashed.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  " + file_digest("0001.dat") + "  0001.dat\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  " + file_digest("0005.dat") + "  0005.dat\n"), std::string::npos) << r.out;
  // The "-" stands left-aligned in a 64-character column, the width of a SHA-256 hex digest, after
  // the one-space separator.
  EXPECT_NE(r.out.find(std::string(" -") + std::string(63, ' ') + "  NULL\n"), std::string::npos) << r.out;

  // A chain that breaks inside an item is an error, as for an extraction.
  r = Omf(dir_, dir_.path(), "list --sha256 bad.omf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("NextLink is 0"), std::string::npos) << r.err;
}

// diff compares two containers entry by entry. Status 0 means identical, 1 means different and 2
// means trouble.
TEST_F(OmfCli, DiffExitsAsCmpDoes) {
  // scene.omf again, laid out in other blocks; then with one item edited.
  BuildContainer({{1, 25, PatternBytes(5000, 1)}, {2, 19, {}}, {0x1A, 2, PatternBytes(1200, 2)}},
                 {.block_size = 1024, .scatter = true})
      .image.WriteTo(dir_ / "same.omf");
  Bytes edited = PatternBytes(1200, 2);
  // Flipping the lowest bit of byte 999 gives a first difference at offset 999 with the size
  // unchanged.
  edited[999] ^= 1;
  // edited.omf also adds id 0x1B, which shows up as "added".
  BuildContainer({{1, 25, PatternBytes(5000, 1)}, {2, 19, {}}, {0x1A, 2, edited}, {0x1B, 2, PatternBytes(9, 9)}})
      .image.WriteTo(dir_ / "edited.omf");

  auto r = Omf(dir_, dir_.path(), "diff scene.omf same.omf");
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the summary line is printed when nothing differs.
  EXPECT_EQ(r.out, "scene.omf vs same.omf: 3 identical\n");

  // The changed entry and the added one get a line each, before the summary.
  r = Omf(dir_, dir_.path(), "diff scene.omf edited.omf");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "entry 2 (id 001A): data changed, 1200 bytes, first difference at byte 999\n"
            "entry 3 (id 001B): added, type 2, 9 bytes\n"
            "scene.omf vs edited.omf: 2 identical; 1 data changed; 1 added\n");
  // -v adds lines for the identical entries too.
  r = Omf(dir_, dir_.path(), "diff -v scene.omf edited.omf");
  EXPECT_NE(r.out.find("entry 1 (id 0002): identical, type 19, no data\n"), std::string::npos) << r.out;

  // --json gives one document. With --sha256, the changed entry carries the digest of each side.
  r = Omf(dir_, dir_.path(), "diff --json --sha256 scene.omf edited.omf");
  EXPECT_EQ(r.status, 1) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["command"], "diff");
  EXPECT_EQ(doc["exit"], 1);
  EXPECT_EQ(doc["a"]["ok"], true);
  EXPECT_TRUE(doc["a"]["error"].is_null());
  // Four entries: the union of both sides, including the one added on the b side.
  ASSERT_EQ(doc["entries"].size(), 4u);
  const auto& changed = doc["entries"][2];
  EXPECT_EQ(changed["id"], "001A");
  EXPECT_EQ(changed["status"], "data_changed");
  EXPECT_EQ(changed["first_difference"], 999);
  EXPECT_EQ(changed["a_size"], 1200);
  EXPECT_EQ(changed["b_sha256"], Sha256Hex(edited.data(), edited.size()));
  // The added entry has no a side, so its a_ members are null.
  EXPECT_TRUE(doc["entries"][3]["a_type"].is_null());
  EXPECT_EQ(doc["entries"][3]["status"], "added");
  // An entry without data has a null size on both sides.
  EXPECT_TRUE(doc["entries"][1]["a_size"].is_null());  // no data
  EXPECT_EQ(doc["counts"]["identical"], 2);
  EXPECT_EQ(doc["counts"]["added"], 1);

  // Trouble is 2, with the message, and in a complete document with --json.
  const struct {
    const char* args;
    const char* says;
  } troubles[] = {
      {"diff scene.omf missing.omf", "Cannot open file missing.omf"},
      {"diff bad.omf scene.omf", "Corrupt container bad.omf"},
      {"diff scene.omf ./scene.omf", "scene.omf and ./scene.omf are the same file"},
  };
  for (const auto& t : troubles) {
    r = Omf(dir_, dir_.path(), t.args);
    EXPECT_EQ(r.status, 2) << t.args;
    EXPECT_NE(r.err.find(t.says), std::string::npos) << t.args << ": " << r.err;
  }
  // With --json, trouble still gives a whole document that shows which side failed.
  r = Omf(dir_, dir_.path(), "diff --json scene.omf missing.omf");
  EXPECT_EQ(r.status, 2);
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["exit"], 2);
  EXPECT_EQ(doc["a"]["ok"], true);
  EXPECT_EQ(doc["b"]["ok"], false);
  EXPECT_NE(doc["b"]["error"].get<std::string>().find("missing.omf"), std::string::npos);
  // One container is a usage error, status 2.
  EXPECT_EQ(Omf(dir_, dir_.path(), "diff scene.omf").status, 2);  // usage
}

// Replaces every "#Format: OMF" of a manifest with another format name.
std::string WithFormat(std::string log, const std::string& name) {
  // After each replacement the search goes on from at + 9, which points at the new name. So a
  // replacement's own text is never found again, whatever the name is. For example, "#Format: OMF"
  // becomes "#Format: EOMF" and the next search starts at "EOMF".
  for (std::size_t at = 0; (at = log.find("#Format: OMF", at)) != std::string::npos; at += 9) {
    // 12 is the length of "#Format: OMF", so the whole old tag is replaced.
    log.replace(at, 12, "#Format: " + name);
  }
  return log;
}

// A dry run creates no folder, but refuses an output folder the real run
// could not create, as the real run does.
TEST_F(OmfCli, DryRunRefusesAnOutputFolderThatIsAFile) {
  // The extraction leaves out/result.log to replay.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out scene.omf").status, 0);
  // "plain" is a regular file, so it cannot become the output folder.
  testing::WriteFileText(dir_ / "plain", "a file");
  // The empty flag runs the real replay. Both spellings must give the same refusal.
  for (const char* flags : {"--dry-run ", ""}) {
    // -o plain names the file as the output folder.
    auto r = Omf(dir_, dir_.path(), std::string("replay ") + flags + "-o plain out/result.log");
    EXPECT_EQ(r.status, 1) << flags;
    EXPECT_EQ(r.err.rfind("omf: Cannot create directory " + (dir_ / "plain") + ": ", 0), 0u) << flags << r.err;
  }
}

// Replays a shorter edit in place, after a dry run that changes nothing.
TEST_F(OmfCli, ReplayInPlaceAfterAnEdit) {
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out scene.omf").status, 0);
  const auto original = ReadFileBytes(dir_ / "scene.omf");
  testing::WriteFileBytes(dir_ / "out/0001.dat", PatternBytes(4000, 7));  // shorter: fits

  // No -o: the manifest names its item files by whole paths.
  auto dry = Omf(dir_, dir_.path(), "replay --dry-run out/result.log");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("scene.omf: entry 0 (id 0001, type 25): edited, goes back in place, 4000 bytes (was 5000)"),
            std::string::npos)
      << dry.out;
  // The dry run left the container byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), original);

  // --backup copies the container to scene.omf.bak before it is written.
  auto r = Omf(dir_, dir_.path(), "replay --backup -o out out/result.log");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf.bak"), original);
  // A new extraction is how the test reads back what the replay wrote.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o again scene.omf").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "again/0001.dat"), PatternBytes(4000, 7));
  // Only the container is backed up, not the manifest.
  EXPECT_FALSE(FileExists(dir_ / "out/result.log.bak"));
}

// An item file longer than its item is refused in place: status 3, and nothing written.
TEST_F(OmfCli, ReplayRefusedItemExitsThree) {
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out scene.omf").status, 0);
  const auto original = ReadFileBytes(dir_ / "scene.omf");
  // 5001 bytes, one more than the 5000 the type 25 item holds.
  testing::WriteFileBytes(dir_ / "out/0001.dat", PatternBytes(5001, 7));
  auto r = Omf(dir_, dir_.path(), "replay -o out out/result.log");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Item file " + (dir_ / "out/0001.dat") + " is 5001 bytes, longer than the 5000 bytes"),
            std::string::npos)
      << r.err;
  // The refusal leaves the container untouched.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), original);
}

// A manifest retagged EOMF takes the rebuild route, reached here through a project list.
TEST_F(OmfCli, ReplayByRebuildThroughAProjectList) {
  // plain.omf holds only type 2 items, the type a rebuild takes.
  BuildContainer({{1, 2, PatternBytes(5000, 1)}, {0x1A, 2, PatternBytes(1200, 2)}}).image.WriteTo(dir_ / "plain.omf");
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out plain.omf").status, 0);
  // The copied manifest says EOMF, and the original result.log stays as the extraction wrote it.
  testing::WriteFileText(dir_ / "out/edit.log", WithFormat(ReadFileText(dir_ / "out/result.log"), "EOMF"));
  // 9000 bytes, longer than the 1200 of the item. A rebuild allows this where a replay in place
  // does not.
  testing::WriteFileBytes(dir_ / "out/001A.dat", PatternBytes(9000, 5));  // grows
  // A project list names one manifest per line, with CRLF line ends.
  testing::WriteFileText(dir_ / "project.lst", (dir_ / "out/edit.log") + "\r\n");
  // The rebuilt container goes into "rebuilt", and the source plain.omf stays.
  auto r = Omf(dir_, dir_.path(), "replay --list -o rebuilt project.lst");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(FileExists(dir_ / "rebuilt/result.log"));  // a replay writes no manifest
  // The rebuilt file keeps the source's name inside the output folder.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o check rebuilt/plain.omf").status, 0);
  // A rebuild stores the data as StoredByRebuild describes, so the expected bytes go through it.
  EXPECT_EQ(ReadFileBytes(dir_ / "check/001A.dat"), StoredByRebuild(PatternBytes(9000, 5)));
}

// A rebuild that fails leaves no partial container in the output folder.
TEST_F(OmfCli, FailedRebuildLeavesNoFile) {
  // scene.omf holds a type 25 item, which the rebuild refuses.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out scene.omf").status, 0);
  // Retagged EOMF, so scene.omf goes the rebuild route that its type 25 item blocks.
  testing::WriteFileText(dir_ / "out/edit.log", WithFormat(ReadFileText(dir_ / "out/result.log"), "EOMF"));
  auto r = Omf(dir_, dir_.path(), "replay -o rebuilt out/edit.log");
  EXPECT_EQ(r.status, 1);
  // The message names the item, its entry and its type.
  EXPECT_EQ(r.err, "omf: Cannot rebuild " + (dir_ / "scene.omf") +
                       ": item 0001 (entry 0) has ItemType 25; only items of type 2 can be rebuilt\n");
  // The folder exists but holds nothing, not even a partial or temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "rebuilt"));
}

// Containers named up to the longest name a file system takes are
// replayed in place with a backup and rebuilt: the names of the journal,
// the backup and the temporary files made from theirs stay within the
// limit, shortened where they would pass it.
TEST_F(OmfCli, ContainersWithNamesUpToTheLimitAreReplayedAndRebuilt) {
  // 255 is the longest name tested. 228 and 241 are shorter lengths where the names derived from
  // them may still pass that limit.
  for (const std::size_t length : {228, 241, 255}) {
    SCOPED_TRACE(length);
    // length - 4 letters plus ".omf" make exactly `length` characters. For 255, that is 251 'n's
    // and ".omf".
    const std::string name = std::string(length - 4, 'n') + ".omf";
    const std::string n = std::to_string(length);
    // For each length, "in" holds the container replayed in place, "re" the one rebuilt and "rb"
    // the rebuild's output.
    for (const char* folder : {"in", "re", "rb"}) std::filesystem::create_directory(NativePath(dir_ / (folder + n)));
    BuildContainer({{1, 25, PatternBytes(3000, 1)}}).image.WriteTo(dir_ / ("in" + n + "/" + name));
    BuildContainer({{2, 2, PatternBytes(700, 2)}}).image.WriteTo(dir_ / ("re" + n + "/" + name));
    // The bytes the backup must hold after the replay.
    const Bytes original = ReadFileBytes(dir_ / ("in" + n + "/" + name));
    // The item files of the two containers go to separate folders, xa and xb.
    auto r = Omf(dir_, dir_.path(), "extract -o xa" + n + " in" + n + "/" + name);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Omf(dir_, dir_.path(), "extract -o xb" + n + " re" + n + "/" + name);
    ASSERT_EQ(r.status, 0) << r.err;

    // 2000 bytes replace the item's 3000, so it fits in place.
    testing::WriteFileBytes(dir_ / ("xa" + n + "/0001.dat"), PatternBytes(2000, 3));
    // In place with --backup, which creates the backup and the undo record beside a name near the
    // limit.
    r = Omf(dir_, dir_.path(), "replay --backup -o xa" + n + " xa" + n + "/result.log");
    ASSERT_EQ(r.status, 0) << r.err;
    // The container, its backup and its undo record, no journal.
    std::vector<std::string> names;
    std::vector<std::string> undo;
    // Sorts the folder's files: names ending "-undo" into `undo`, and the rest into `names`.
    for (const auto& e : std::filesystem::directory_iterator(NativePath(dir_ / ("in" + n)))) {
      const std::string file = Utf8Path(e.path().filename());
      (file.ends_with("-undo") ? undo : names).push_back(file);
    }
    // One undo record within 255 characters, starting with the first 200 characters of the
    // container's name even where the name was shortened.
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_LE(undo[0].size(), 255u);
    EXPECT_EQ(undo[0].substr(0, 200), name.substr(0, 200));
    // Sorted so the order is fixed. The container itself is expected first and the backup second.
    std::sort(names.begin(), names.end());
    // Only the container and its backup are left, so no journal or temporary file remains.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], name);
    EXPECT_LE(names[1].size(), 255u);
    EXPECT_EQ(names[1].substr(0, 200), name.substr(0, 200));
    // The backup keeps ".bak" at its end even when the part before it had to be shortened.
    EXPECT_EQ(names[1].substr(names[1].size() - 4), ".bak");
    // The backup holds the container as it was before the replay.
    EXPECT_EQ(ReadFileBytes(dir_ / ("in" + n + "/" + names[1])), original);
    ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o ya" + n + " in" + n + "/" + name).status, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / ("ya" + n + "/0001.dat")), PatternBytes(2000, 3));

    // 1500 bytes replace 700, a growth that only a rebuild takes.
    testing::WriteFileBytes(dir_ / ("xb" + n + "/0002.dat"), PatternBytes(1500, 4));
    testing::WriteFileText(dir_ / ("xb" + n + "/edit.log"),
                           WithFormat(ReadFileText(dir_ / ("xb" + n + "/result.log")), "EOMF"));
    // The rebuilt container gets the long name too, this time in the rb folder.
    r = Omf(dir_, dir_.path(), "replay -o rb" + n + " xb" + n + "/edit.log");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o yb" + n + " rb" + n + "/" + name).status, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / ("yb" + n + "/0002.dat")), StoredByRebuild(PatternBytes(1500, 4)));
  }
  // A name past the limit is refused by the system, which says so.
  const std::string too_long = std::string(300, 'n') + ".omf";
  auto r = Omf(dir_, dir_.path(), "list " + too_long);
  EXPECT_EQ(r.status, 1);
  // The refusal quotes the name and the system's reason.
  EXPECT_EQ(r.err, "omf: Cannot open file " + too_long + ": File name too long\n");
}

// Names beyond ASCII, on every system: arguments, containers, folders and
// item files named in UTF-8 go through extraction, a replay in place and a
// rebuild. "été.omf" is replayed in place, "数据.omf" rebuilt into "été/".
TEST_F(OmfCli, NamesBeyondAsciiThroughExtractReplayAndRebuild) {
  // Each name is given to the system in UTF-8 through the helpers of the test support code.
  BuildContainer({{1, 25, PatternBytes(3000, 1)}}).image.WriteTo(dir_ / "été.omf");
  BuildContainer({{2, 2, PatternBytes(700, 2)}}).image.WriteTo(dir_ / "数据.omf");
  const Bytes original = ReadFileBytes(dir_ / "été.omf");
  // Both containers are extracted into one folder named in UTF-8.
  auto r = Omf(dir_, dir_.path(), "extract -o 数据 été.omf 数据.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  // Manifest text for "été.omf" alone, so it can be replayed in place separately.
  const std::string in_place =
      "#Format: OMF\r\n#Source: " + (dir_ / "été.omf") + "\r\n" + (dir_ / "数据/0001.dat") + "\r\n";
  // Manifest text for "数据.omf" alone, retagged for the rebuild later.
  const std::string rebuild =
      "#Format: OMF\r\n#Source: " + (dir_ / "数据.omf") + "\r\n" + (dir_ / "数据/0002.dat") + "\r\n";
  // The extraction's manifest is the two parts joined, in argument order.
  EXPECT_EQ(ReadFileText(dir_ / "数据/result.log"), in_place + rebuild);
  EXPECT_EQ(ReadFileBytes(dir_ / "数据/0001.dat"), PatternBytes(3000, 1));
  EXPECT_EQ(ReadFileBytes(dir_ / "数据/0002.dat"), PatternBytes(700, 2));

  testing::WriteFileBytes(dir_ / "数据/0001.dat", PatternBytes(2000, 3));  // shorter: fits
  // A manifest of its own, so only "été.omf" is replayed.
  testing::WriteFileText(dir_ / "数据/in-place.log", in_place);
  r = Omf(dir_, dir_.path(), "replay --backup -o 数据 数据/in-place.log");
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup's name is the UTF-8 name with ".bak".
  EXPECT_EQ(ReadFileBytes(dir_ / "été.omf.bak"), original);
  // Re-extracted into a third folder named in UTF-8, to read back the replayed item.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o 检查 été.omf").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "检查/0001.dat"), PatternBytes(2000, 3));

  testing::WriteFileBytes(dir_ / "数据/0002.dat", PatternBytes(1500, 4));  // grows
  // The rebuild part, retagged EOMF.
  testing::WriteFileText(dir_ / "数据/rebuild.log", WithFormat(rebuild, "EOMF"));
  // The rebuilt container lands in "été/" under its own name.
  r = Omf(dir_, dir_.path(), "replay -o été 数据/rebuild.log");
  ASSERT_EQ(r.status, 0) << r.err;
  // Extracts "été/数据.omf" into a folder nested under another UTF-8 name.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o 检查/2 été/数据.omf").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "检查/2/0002.dat"), StoredByRebuild(PatternBytes(1500, 4)));
}

// The version line is "omf" and three dot-separated numbers, checked by pattern so that it does
// not pin one version.
TEST_F(OmfCli, VersionAndHelp) {
  // -V is the short form and prints the same.
  for (const char* args : {"--version", "-V"}) {
    auto r = Omf(dir_, dir_.path(), args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("omf [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // Each command of the general help stands on a line that starts with two spaces.
  auto help = Omf(dir_, dir_.path(), "--help");
  EXPECT_EQ(help.status, 0);
  // The list includes cat and replace.
  for (const char* command : {"extract", "replay", "list", "check", "cat", "replace"}) {
    EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command << "\n" << help.out;
  }
  // The help of one command, reached two ways.
  auto direct = Omf(dir_, dir_.path(), "extract --help");
  auto via_help = Omf(dir_, dir_.path(), "help extract");
  EXPECT_EQ(via_help.status, 0);
  // "help extract" prints exactly what "extract --help" prints.
  EXPECT_EQ(via_help.out, direct.out);
  EXPECT_NE(direct.out.find("--only"), std::string::npos) << direct.out;
  // "help" alone equals --help.
  EXPECT_EQ(Omf(dir_, dir_.path(), "help").out, help.out);
}

TEST_F(OmfCli, UsageErrorsNameWhatWasWrong) {
  // Usage errors end with status 2. A close misspelling gets a "Did you mean" line, and the last
  // line points to the relevant help. Cases with empty text only check the "omf: " prefix.
  ExpectRefused(
      dir_, 2,
      {
          {"extarct scene.omf",
           "omf: unknown command 'extarct'\nomf: Did you mean 'extract'?\nomf: See 'omf --help' for the commands.\n"},
          {"lsit scene.omf",
           "omf: unknown command 'lsit'\nomf: Did you mean 'list'?\nomf: See 'omf --help' for the commands.\n"},
          {"frobnicate x.omf", "omf: unknown command 'frobnicate'\nomf: See 'omf --help' for the commands.\n"},
          {"help frob", "omf: unknown command 'frob'\nomf: See 'omf --help' for the commands.\n"},
          {"extract --keepgoing scene.omf",
           "omf: unknown option '--keepgoing'\nomf: Did you mean '--keep-going'?\nomf: See 'omf extract --help'.\n"},
          {"extract --bogus scene.omf", "omf: unknown option '--bogus'\nomf: See 'omf extract --help'.\n"},
          {"--verison", "omf: unknown option '--verison'\nomf: Did you mean '--version'?\nomf: See 'omf --help'.\n"},
          {"", "omf: a command is required\nomf: See 'omf --help'.\n"},
          {"extract --only 1 scene.omf two.omf", "omf: --only takes one container\nomf: See 'omf extract --help'.\n"},
          {"cat scene.omf", "omf: an item id or --index is required\nomf: See 'omf cat --help'.\n"},
          {"cat --index 0 scene.omf 1", "omf: give an item id or --index, not both\nomf: See 'omf cat --help'.\n"},
          {"cat --index -1 scene.omf",
           "omf: --index: '-1' is not a directory index: a number from 0, as the index column of omf list\nomf: See "
           "'omf cat --help'.\n"},
          {"cat --index 18446744073709551616 scene.omf",
           "omf: --index: '18446744073709551616' is not a directory index: a number from 0, as the index column of "
           "omf list\nomf: See 'omf cat --help'.\n"},
          {"replace --index 1x scene.omf new.dat", ""},
          {"replace --index 0 scene.omf 1 new.dat",
           "omf: give an item id or --index, not both\nomf: See 'omf replace --help'.\n"},
          {"replace --index 0 scene.omf",
           "omf: the file with the item's new data is required\nomf: See 'omf replace --help'.\n"},
          {"replace scene.omf 1",
           "omf: the file with the item's new data is required\nomf: See 'omf replace --help'.\n"},
          {"replace scene.omf",
           "omf: an item id or --index, and the file with the item's new data, are required\nomf: See 'omf replace "
           "--help'.\n"},
          {"extract -j -1 scene.omf",
           "omf: --jobs: '-1' is not a number of containers at once: 1 or more, or 0 for one per processor\nomf: See "
           "'omf extract --help'.\n"},
          {"extract -j 99999999999 scene.omf", ""},
          {"extract --only 1,x1 scene.omf", ""},
          {"replace scene.omf 0x1 new.dat", ""},
          {"extract -q -v scene.omf", ""},
          {"extract", ""},
          {"list", ""},
      });
  // No refused run left a manifest in the working folder.
  EXPECT_FALSE(FileExists(dir_ / "result.log"));
}

// With -v, an in-place replay lists only what it replaced, and its summary counts the other items
// apart.
TEST_F(OmfCli, AReplayCountsUnchangedItemsApart) {
  // Three items of 30 bytes each, of types 25, 25 and 90.
  BuildContainer({{1, 25, PatternBytes(30, 1)}, {2, 25, PatternBytes(30, 2)}, {3, 90, PatternBytes(30, 3)}})
      .image.WriteTo(dir_ / "three.omf");
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out3 three.omf").status, 0);
  const std::string out = dir_ / "out3";
  // Only 0002 is edited, from 30 bytes to 20.
  testing::WriteFileBytes(JoinPath(out, "0002.dat"), PatternBytes(20, 7));
  // No -o: the item files are found by the whole paths in the manifest.
  const auto r = Omf(dir_, dir_.path(), "replay -v out3/result.log");
  ASSERT_EQ(r.status, 0) << r.err;
  // One replaced line for the edited entry, then a summary counting it apart from the two
  // unchanged ones.
  EXPECT_EQ(r.out, "three.omf: entry 1 (id 0002, type 25): replaced, 20 bytes (was 30), " + JoinPath(out, "0002.dat") +
                       "\nthree.omf: 1 item replaced in place, 2 unchanged\n");
}

// `omf status` says per entry what a replay would do, and its exit status
// tells whether every edit would go back; replay --dry-run uses its words.
TEST_F(OmfCli, StatusClassifiesEveryEditedItemFile) {
  // Five entries, one for each outcome that status reports below.
  BuildContainer({{1, 25, PatternBytes(300, 1)},
                  {2, 25, PatternBytes(300, 2)},
                  {3, 2, PatternBytes(40, 3)},
                  {4, 19, {}},
                  {5, 90, PatternBytes(50, 5)}})
      .image.WriteTo(dir_ / "mix.omf");
  // A fresh extraction, so every item file matches its item.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out mix.omf").status, 0);
  const std::string out = dir_ / "out";
  // Runs status on out/result.log with the given flags from dir_.
  const auto status = [&](const std::string& flags) {
    return Omf(dir_, dir_.path(), "status " + flags + " out/result.log");
  };

  // Without edits: status 0. Entries without data are counted on their own.
  auto r = status("-o out");
  EXPECT_EQ(r.status, 0) << r.err;
  // "(in place)" names the route that an OMF manifest takes.
  EXPECT_EQ(r.out, "mix.omf (in place): 4 unchanged; 1 no data\n");

  testing::WriteFileBytes(JoinPath(out, "0001.dat"), PatternBytes(200, 7));  // shorter: goes back
  testing::WriteFileBytes(JoinPath(out, "0002.dat"), PatternBytes(301, 7));  // longer: refused in place
  testing::WriteFileBytes(JoinPath(out, "0003.dat"), PatternBytes(40, 9));   // type 2: only a rebuild
  // Removing 0005.dat gives the "file missing" case.
  std::filesystem::remove(JoinPath(out, "0005.dat"));
  r = status("-o out");
  // Status 3: not every edit would go back.
  EXPECT_EQ(r.status, 3);
  // One line per entry that is not unchanged, in entry order, then the summary. The entry without
  // data appears only in the summary.
  EXPECT_EQ(r.out, "mix.omf: entry 0 (id 0001, type 25): edited, goes back in place, 200 bytes (was 300), " +
                       JoinPath(out, "0001.dat") +
                       "\nmix.omf: entry 1 (id 0002, type 25): edited but too long, 301 bytes, the item has 300, " +
                       JoinPath(out, "0002.dat") +
                       "\nmix.omf: entry 2 (id 0003, type 2): edited, type 2: only a rebuild puts it back, " +
                       JoinPath(out, "0003.dat") + "\nmix.omf: entry 4 (id 0005, type 90): file missing, " +
                       JoinPath(out, "0005.dat") +
                       "\nmix.omf (in place): 1 edited, goes back in place; 1 edited but too long; 1 edited, type 2: "
                       "only a rebuild puts it back; 1 file missing; 1 no data\n");
  // A newly built container with the same items is the reference for "unchanged", so this compares
  // with the bytes before the edits.
  EXPECT_EQ(ReadFileBytes(dir_ / "mix.omf"), BuildContainer({{1, 25, PatternBytes(300, 1)},
                                                             {2, 25, PatternBytes(300, 2)},
                                                             {3, 2, PatternBytes(40, 3)},
                                                             {4, 19, {}},
                                                             {5, 90, PatternBytes(50, 5)}})
                                                 .image.bytes());  // nothing written

  // The same as one JSON document, every entry in it.
  r = status("--json -o out");
  EXPECT_EQ(r.status, 3);
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["command"], "status");
  EXPECT_EQ(doc["exit"], 3);
  // status's document nests containers inside manifests, like replay's.
  const auto& c = doc["manifests"][0]["containers"][0];
  EXPECT_EQ(c["path"], dir_ / "mix.omf");
  EXPECT_EQ(c["ok"], true);
  std::vector<std::string> statuses;
  // The statuses in entry order, entries 0 to 4.
  for (const auto& e : c["entries"]) statuses.push_back(e["status"]);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"in_place", "too_long", "type2_needs_rebuild", "no_data", "file_missing"}));
  // Counts per status, named as in the entries.
  EXPECT_EQ(c["counts"]["in_place"], 1);
  // new_size is the item file's size, 200.
  EXPECT_EQ(c["entries"][0]["new_size"], 200);

  // -v lists the entries that stay as they are too; a missing container is
  // an error, in the document as well.
  r = status("-v -o out");
  // -v adds a line for the entry without data.
  EXPECT_NE(r.out.find("mix.omf: entry 3 (id 0004, type 19): no data\n"), std::string::npos) << r.out;
  // Renaming makes the manifest's source missing.
  std::filesystem::rename(dir_ / "mix.omf", dir_ / "gone.omf");
  r = status("--json -o out");
  EXPECT_EQ(r.status, 3);  // a missing source is passed over with a warning, as the replay does
  EXPECT_FALSE(nlohmann::json::parse(r.out)["manifests"][0]["warnings"].empty());
  // A manifest whose source is corrupt: one NULL line for bad.omf's single entry.
  testing::WriteFileText(dir_ / "out/broken.log", "#Format: OMF\r\n#Source: " + (dir_ / "bad.omf") + "\r\nNULL\r\n");
  r = Omf(dir_, dir_.path(), "status --json out/broken.log");
  // A corrupt source is an error, status 1, where a missing one only warned.
  EXPECT_EQ(r.status, 1);
  const auto broken = nlohmann::json::parse(r.out);
  // The document stays whole and marks that container ok:false.
  EXPECT_EQ(broken["manifests"][0]["containers"][0]["ok"], false);
  EXPECT_NE(broken["manifests"][0]["containers"][0]["error"].get<std::string>().find("bad.omf"), std::string::npos);
}

// The document of `omf <command> --json ...`: stdout holds it alone, and
// it names the command and the exit status.
nlohmann::json DocumentOf(const Outcome& r, const std::string& command) {
  // Parsed without exceptions. Input that is not exactly one JSON document gives a discarded
  // value.
  nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << r.out;
  // After the failure is recorded, an empty object is returned in place of the discarded value.
  if (doc.is_discarded()) return nlohmann::json::object();
  EXPECT_EQ(doc["command"], command);
  // The document's "exit" must equal the process's status.
  EXPECT_EQ(doc["exit"], r.status);
  // Messages still go to stderr with --json, each line prefixed.
  EXPECT_TRUE(r.err.empty() || AllPrefixed(r.err)) << r.err;
  return doc;
}

// Each run's command, in words, and its entries' outcomes in the document.
TEST_F(OmfCli, JsonDocumentsTellEachContainerAndEntry) {
  // 3000 bytes for the replace run. It fits within the 5000 of item 1.
  testing::WriteFileBytes(dir_ / "new.dat", PatternBytes(3000, 9));
  const std::string out = dir_ / "out";
  // The runs go in order and share state. extract writes out/, and replace then makes item 1 hold
  // 3000 bytes. So the dry run finds the extracted 5000-byte file too long, and the real replay
  // puts back the 2000-byte edit written before it.
  const struct {
    const char* args;
    const char* command;
    int status;
    std::function<void(const nlohmann::json&)> check;
  } runs[] = {
      {"extract --json -v -o out scene.omf two.omf", "extract", 0,
       [&](const nlohmann::json& doc) {
         // The manifest's absolute path.
         EXPECT_EQ(doc["result_log"], JoinPath(out, "result.log"));
         // Three item files: two from scene.omf and one from two.omf.
         EXPECT_EQ(doc["files"], 3);
         const auto& c = doc["containers"][0];
         EXPECT_EQ(c["path"], dir_ / "scene.omf");
         EXPECT_EQ(c["ok"], true);
         EXPECT_TRUE(c["error"].is_null());
         // An entry that was written: id in hex, its type, the outcome, its size and the absolute
         // file path.
         EXPECT_EQ(c["entries"][0], nlohmann::json({{"index", 0},
                                                    {"id", "0001"},
                                                    {"type", 25},
                                                    {"outcome", "written"},
                                                    {"size", 5000},
                                                    {"file", JoinPath(out, "0001.dat")}}));
         EXPECT_EQ(c["entries"][1]["outcome"], "no_data");
         EXPECT_TRUE(c["entries"][1]["file"].is_null());
         // Ids past four digits keep all five in "id".
         EXPECT_EQ(doc["containers"][1]["entries"][0]["id"], "12345");
       }},
      {"check --json scene.omf two.omf", "check", 0,
       [](const nlohmann::json& doc) {
         // check counts entries and items with data per container, as numbers.
         EXPECT_EQ(doc["containers"][0]["entries"], 3);
         EXPECT_EQ(doc["containers"][0]["items"], 2);
         // data_bytes is a count, the 70 bytes of two.omf's item.
         EXPECT_EQ(doc["containers"][1]["data_bytes"], 70);
       }},
      {"replace --json --backup scene.omf 1 new.dat", "replace", 0,
       [&](const nlohmann::json& doc) {
         // The entry replaced, with the new size beside the item's old size of 5000.
         const auto& e = doc["containers"][0]["entries"][0];
         EXPECT_EQ(e["index"], 0);
         EXPECT_EQ(e["action"], "replaced");
         EXPECT_EQ(e["new_size"], 3000);
         EXPECT_EQ(e["size"], 5000);
         // The backup's notice goes to stderr, and into the document.
         EXPECT_NE(doc["containers"][0]["messages"][0].get<std::string>().find("Backed up"), std::string::npos);
       }},
      {"replay --json --dry-run -v -o out out/result.log", "replay", 3,
       [&](const nlohmann::json& doc) {
         // The document says it was a dry run.
         EXPECT_EQ(doc["dry_run"], true);
         const auto& c = doc["manifests"][0]["containers"][0];
         EXPECT_EQ(c["path"], dir_ / "scene.omf");
         EXPECT_EQ(c["route"], "in place");
         EXPECT_EQ(c["entries"][0]["status"], "too_long");  // the 5000 bytes extracted
         // "size" is the item's size after the replace run (3000), and new_size is the file's
         // (5000).
         EXPECT_EQ(c["entries"][0]["size"], 3000);
         EXPECT_EQ(c["entries"][0]["new_size"], 5000);
         // One warning on this container.
         EXPECT_EQ(c["warnings"].size(), 1u);
         // 001A is unchanged. Only entry 0 differs.
         EXPECT_EQ(c["counts"]["unchanged"], 1);
         // The top-level counts add up those of every container.
         EXPECT_EQ(doc["counts"]["too_long"], 1);
       }},
      {"replay --json -o out out/result.log", "replay", 0,
       [&](const nlohmann::json& doc) {
         // The manifest went through.
         EXPECT_EQ(doc["manifests"][0]["ok"], true);
         const auto& entry = doc["manifests"][0]["containers"][0]["entries"][0];
         EXPECT_EQ(entry["action"], "replaced");
         EXPECT_EQ(entry["status"], "in_place");
         EXPECT_EQ(entry["new_size"], 2000);
         // two.omf, the second container of the manifest, had no edit.
         EXPECT_EQ(doc["manifests"][0]["containers"][1]["entries"][0]["action"], "unchanged");
       }},
      {"status --json -o out out/result.log", "status", 0,
       [](const nlohmann::json& doc) { EXPECT_EQ(doc["interrupted"], false); }},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args);
    // The edit that the replay (after the dry run) puts back.
    if (std::string(run.args).rfind("replay --json -o", 0) == 0) {
      testing::WriteFileBytes(dir_ / "out/0001.dat", PatternBytes(2000, 4));
    }
    auto r = Omf(dir_, dir_.path(), run.args);
    EXPECT_EQ(r.status, run.status) << r.err;
    // The shared checks run first, then the run's own.
    run.check(DocumentOf(r, run.command));
  }
  // EXPECT_TRUE on == reports only the outcome, without printing the two 2000-byte strings.
  EXPECT_TRUE(Omf(dir_, dir_.path(), "cat scene.omf 1").out == Text(PatternBytes(2000, 4)));
}

// A container that fails is inside the document, which stays whole; the
// exit status is the one the command gives without --json.
TEST_F(OmfCli, JsonDocumentsHoldTheirFailures) {
  // 5001 bytes, one more than item 1's 5000.
  testing::WriteFileBytes(dir_ / "long.dat", PatternBytes(5001, 9));
  // out/ with result.log, for the replays and the run refused because of it.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out scene.omf").status, 0);
  // A manifest naming bad.omf, for the replay's failure.
  testing::WriteFileText(dir_ / "out/broken.log", "#Format: OMF\r\n#Source: " + (dir_ / "bad.omf") + "\r\nNULL\r\n");
  // A failed container carries ok:false and an error message that includes `part`.
  const auto container_error = [](const nlohmann::json& c, const std::string& part) {
    EXPECT_EQ(c["ok"], false);
    ASSERT_TRUE(c["error"].is_string()) << c;
    EXPECT_NE(c["error"].get<std::string>().find(part), std::string::npos) << c;
  };
  // The message that bad.omf gives wherever it appears.
  const std::string bad = "Corrupt container " + (dir_ / "bad.omf");
  // Four bytes, too short to be read as a container.
  testing::WriteFileText(dir_ / "junk.omf", "junk");  // not even a header
  const struct {
    const char* args;  // --json is added
    const char* command;
    int status;
    std::function<void(const nlohmann::json&)> check;
  } runs[] = {
      {"extract --force -o out2 scene.omf bad.omf two.omf", "extract", 1,
       [&](const nlohmann::json& doc) {
         // Without --keep-going the run stops at bad.omf. two.omf is not_run, and the error is
         // also set at the document's top level.
         EXPECT_EQ(doc["containers"][0]["ok"], true);
         container_error(doc["containers"][1], bad);
         EXPECT_EQ(doc["containers"][2]["state"], "not_run");
         EXPECT_NE(doc["error"].get<std::string>().find(bad), std::string::npos);
         // result_log is set because the manifest was written for the containers before the
         // failure.
         EXPECT_EQ(doc["result_log"], dir_ / "out2/result.log");  // with the containers before
       }},
      {"extract --force --keep-going -j 2 -o out3 scene.omf bad.omf two.omf", "extract", 3,
       [&](const nlohmann::json& doc) {
         std::vector<std::string> states;
         for (const auto& c : doc["containers"]) states.push_back(c["state"]);
         EXPECT_EQ(states, (std::vector<std::string>{"done", "failed", "done"}));
         container_error(doc["containers"][1], bad);
         EXPECT_TRUE(doc["error"].is_null());
         // "failed" counts failed containers.
         EXPECT_EQ(doc["failed"], 1);
       }},
      // Refused before the first item file: the container that cannot be opened.
      {"extract --force -o out4 scene.omf missing.omf", "extract", 1,
       [&](const nlohmann::json& doc) {
         // Opening fails before any writing, so scene.omf is not_run too and no manifest exists.
         EXPECT_EQ(doc["containers"][0]["state"], "not_run");
         container_error(doc["containers"][1], "Cannot open file " + (dir_ / "missing.omf") + ": ");
         EXPECT_TRUE(doc["result_log"].is_null());
       }},
      {"extract -o out scene.omf", "extract", 1,
       [](const nlohmann::json& doc) {
         // out already has result.log, and without --force the run is refused.
         EXPECT_NE(doc["error"].get<std::string>().find("already holds result.log"), std::string::npos);
       }},
      {"check scene.omf bad.omf two.omf", "check", 1,
       [&](const nlohmann::json& doc) {
         EXPECT_EQ(doc["containers"][0]["ok"], true);
         container_error(doc["containers"][1], "Corrupt container bad.omf");
         EXPECT_EQ(doc["containers"][2]["ok"], true);
       }},
      {"replay -o out out/broken.log", "replay", 1,
       [&](const nlohmann::json& doc) {
         EXPECT_EQ(doc["manifests"][0]["ok"], false);
         container_error(doc["manifests"][0]["containers"][0], bad);
       }},
      {"replay --list -o out missing.lst", "replay", 1,
       [&](const nlohmann::json& doc) {
         EXPECT_NE(doc["error"].get<std::string>().find("Cannot open file " + (dir_ / "missing.lst")),
                   std::string::npos);
       }},
      {"replay -o scene.omf out/result.log", "replay", 1,
       [](const nlohmann::json& doc) {
         EXPECT_NE(doc["error"].get<std::string>().find("Cannot create directory"), std::string::npos);
       }},
      {"replace junk.omf 4 long.dat", "replace", 1,
       [&](const nlohmann::json& doc) {
         container_error(doc["containers"][0], "Corrupt container " + (dir_ / "junk.omf"));
         EXPECT_TRUE(doc["containers"][0]["entries"].empty());
       }},
      {"replace scene.omf 1 long.dat", "replace", 3,
       [](const nlohmann::json& doc) {
         EXPECT_EQ(doc["containers"][0]["ok"], true);
         EXPECT_EQ(doc["containers"][0]["entries"][0]["action"], "refused");
         EXPECT_EQ(doc["containers"][0]["entries"][0]["status"], "too_long");
       }},
      {"status --list missing.lst", "status", 1,
       [&](const nlohmann::json& doc) {
         EXPECT_NE(doc["error"].get<std::string>().find(dir_ / "missing.lst"), std::string::npos);
       }},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args);
    const std::string args = run.args;
    // --json is inserted after the command word. For example, "check scene.omf" becomes "check
    // --json scene.omf".
    const std::string with_json = args.substr(0, args.find(' ')) + " --json" + args.substr(args.find(' '));
    // Taken before both runs. No case here is allowed to change scene.omf.
    const auto before = ReadFileBytes(dir_ / "scene.omf");
    // The plain run first, whose status the JSON run must match.
    auto plain = Omf(dir_, dir_.path(), args);
    EXPECT_EQ(plain.status, run.status) << plain.err;
    auto r = Omf(dir_, dir_.path(), with_json);
    EXPECT_EQ(r.status, run.status) << r.err;
    // Messages reach stderr even with --json.
    EXPECT_FALSE(r.err.empty());  // said on stderr as well
    run.check(DocumentOf(r, run.command));
    EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), before);
  }

  // list keeps its array of rows: those of the containers it could read.
  auto r = Omf(dir_, dir_.path(), "list --json two.omf junk.omf scene.omf");
  // The status is the same with and without --json.
  EXPECT_EQ(r.status, Omf(dir_, dir_.path(), "list two.omf junk.omf scene.omf").status);
  EXPECT_EQ(r.status, 1);
  const auto rows = nlohmann::json::parse(r.out);
  // One row of two.omf and three of scene.omf.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["container"], "two.omf");
  EXPECT_EQ(rows[3]["container"], "scene.omf");
  EXPECT_NE(r.err.find("junk.omf"), std::string::npos);
}

// A file name as bytes, and as the text a document gives for it.
struct Name {
  std::string bytes;
  std::string text;  // the ill-formed UTF-8 of `bytes` as U+FFFD
};

// Joins both forms piece by piece. For example, Plain("a/") + {"\xFF", U+FFFD} gives {"a/\xFF",
// "a/" + U+FFFD}.
Name operator+(const Name& a, const Name& b) { return {a.bytes + b.bytes, a.text + b.text}; }
// A name that is valid UTF-8 reads the same as bytes and as text.
Name Plain(const std::string& text) { return {text, text}; }

// Whether a strict parser takes `text` as a JSON string's contents.
bool ParsesAsText(const std::string& text) {
  // A strict parser refuses a string with bytes that are not UTF-8. So this is true only for valid
  // UTF-8 with nothing a JSON string would need escaped.
  return !nlohmann::json::parse("\"" + text + "\"", nullptr, /*allow_exceptions=*/false).is_discarded();
}

// Two hex digits per byte. For example, "ff41" gives the bytes 0xFF and 'A'. An odd last digit is
// dropped.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Every string "<key>_bytes" of `doc` (a number of that name is a count,
// as check's "data_bytes"): beside its string "<key>", lower-case
// hexadecimal of bytes that are not UTF-8 (where they are, it has no
// business there).
void ExpectBytesMembersMapBack(const nlohmann::json& doc, const std::string& where) {
  // Walks arrays and objects alike. `where` grows as a JSON pointer, so a failure says where it
  // is.
  if (doc.is_array()) {
    for (std::size_t i = 0; i < doc.size(); ++i) ExpectBytesMembersMapBack(doc[i], where + "/" + std::to_string(i));
  }
  if (!doc.is_object()) return;
  for (const auto& [key, value] : doc.items()) {
    ExpectBytesMembersMapBack(value, where + "/" + key);
    // Only string members ending in "_bytes" are checked. Numbers of that name are counts and are
    // skipped.
    if (!key.ends_with("_bytes") || !value.is_string()) continue;
    // 6 is the length of "_bytes". For example, "path_bytes" has the base "path".
    const std::string base = key.substr(0, key.size() - 6);
    // Lower-case hex, a whole number of bytes, at least one.
    EXPECT_TRUE(std::regex_match(value.get<std::string>(), std::regex("([0-9a-f]{2})+"))) << where << "/" << key;
    // The text form must stand beside it, as a string.
    EXPECT_TRUE(doc.contains(base) && doc[base].is_string()) << where << "/" << key << " without " << base;
    // The bytes must fail to parse as UTF-8. A name that is valid UTF-8 gets no _bytes member.
    EXPECT_FALSE(ParsesAsText(FromHex(value))) << where << "/" << key << " where the name is UTF-8";
  }
}

// File names are bytes on POSIX systems, not always UTF-8 text. Every
// command's document is still one that a strict parser takes, and names
// every file so that it maps back to its bytes: its text with U+FFFD for
// what is not UTF-8, and beside it, there and only there, "<key>_bytes"
// with the bytes in hexadecimal.
TEST_F(OmfCli, JsonNamesFilesWhoseNamesAreNotUtf8) {
  // 0xFF is no UTF-8 byte; E2 82 is a character cut short (one U+FFFD);
  // ED A0 80 would be a surrogate (three).
  const std::string kFffd = "\xEF\xBF\xBD";
  // 0xFF gives one U+FFFD in the text form.
  const Name container{"sc\xFFne.omf", "sc" + kFffd + "ne.omf"};
  // The cut-short E2 82 gives one U+FFFD.
  const Name folder{"out\xE2\x82", "out" + kFffd};
  // The surrogate's three bytes give three U+FFFD.
  const Name missing{"mi\xED\xA0\x80ssing.omf", "mi" + kFffd + kFffd + kFffd + "ssing.omf"};
  // True only once the system has stored a file under exactly these bytes.
  bool made = false;
  try {
    // A copy of scene.omf under the name with 0xFF. A system that refuses the name throws, which
    // the empty catch turns into a skip.
    testing::WriteFileBytes(dir_ / container.bytes, ReadFileBytes(dir_ / "scene.omf"));
    // Listing the folder confirms that the stored name kept the exact bytes, not a changed form of
    // them.
    for (const auto& e : std::filesystem::directory_iterator(NativePath(dir_.path()))) {
      made = made || Utf8Path(e.path().filename()) == container.bytes;
    }
  } catch (const std::exception&) {
  }
  // Systems without byte names skip the test rather than fail it.
  if (!made) GTEST_SKIP() << "this system cannot name a file with a byte 0xFF";
  // The folder's absolute path ends in "/", so absolute names are built by appending.
  const Name here = Plain(dir_.path() + "/");
  const Name items = here + folder + Plain("/0001.dat");
  const Name log = here + folder + Plain("/result.log");
  // The three names that status and both replays report for the same manifest.
  const std::vector<std::pair<std::string, Name>> replayed = {{"/manifests/0/manifest", log},
                                                              {"/manifests/0/containers/0/path", here + container},
                                                              {"/manifests/0/containers/0/entries/0/file", items}};
  // The runs share state in order. extract creates the folder and its item, status's `before`
  // writes a 2000-byte edit, and the replay puts it in. replace then writes 1500 bytes with a
  // backup, and the last undo takes the replace back.
  const struct {
    std::string args;
    int status;
    std::vector<std::pair<std::string, Name>> names;  // JSON pointer, name
    std::function<void()> before = [] {};
  } runs[] = {
      {"extract --json -o " + folder.bytes + " " + container.bytes,
       0,
       {{"/output", here + folder},
        {"/result_log", log},
        {"/containers/0/path", here + container},
        {"/containers/0/entries/0/file", items}}},
      {"check --json " + container.bytes + " " + missing.bytes,
       1,
       {{"/containers/0/path", container}, {"/containers/1/path", missing}}},
      {"list --json " + container.bytes, 0, {{"/0/container", container}, {"/0/file", Plain("0001.dat")}}},
      {"diff --json " + container.bytes + " scene.omf", 0, {{"/a/path", container}, {"/b/path", Plain("scene.omf")}}},
      {"status --json -o " + folder.bytes + " " + log.bytes, 0, replayed,
       [&] { testing::WriteFileBytes(items.bytes, PatternBytes(2000, 4)); }},
      {"replay --json --dry-run -o " + folder.bytes + " " + log.bytes, 0, replayed},
      {"replay --json -o " + folder.bytes + " " + log.bytes, 0, replayed},
      {"replace --json --backup " + container.bytes + " 1 " + folder.bytes + "/0001.dat",
       0,
       {{"/containers/0/path", here + container}, {"/containers/0/entries/0/file", items}},
       [&] { testing::WriteFileBytes(items.bytes, PatternBytes(1500, 5)); }},
      {"undo --json --dry-run " + container.bytes,
       0,
       {{"/path", here + container}, {"/record", here + container + Plain("-undo")}}},
      {"undo --json --from-backup --dry-run " + container.bytes, 0, {{"/backup", here + container + Plain(".bak")}}},
      {"undo --json " + container.bytes, 0, {{"/path", here + container}}},
      // Refused before any input: its message names the file.
      {"replay --json --list " + missing.bytes, 1, {}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args);
    // Any file the run needs is written first.
    run.before();
    const auto r = Omf(dir_, dir_.path(), run.args);
    EXPECT_EQ(r.status, run.status) << r.err;
    // nlohmann::json refuses what is not UTF-8.
    nlohmann::json doc;
    try {
      // Here the parse is strict and throws.
      doc = nlohmann::json::parse(r.out);
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << r.out;
      // Without a document, the name checks of this run are skipped.
      continue;
    }
    // Every _bytes member in the whole document, wherever it sits.
    ExpectBytesMembersMapBack(doc, "");
    for (const auto& [pointer, name] : run.names) {
      SCOPED_TRACE(pointer);
      // The pointer of the text form and the pointer of its _bytes sibling.
      const nlohmann::json::json_pointer at(pointer);
      const nlohmann::json::json_pointer bytes_at(pointer + "_bytes");
      ASSERT_TRUE(doc.contains(at)) << r.out;
      // The text form replaces each ill-formed part with U+FFFD.
      EXPECT_EQ(doc[at], name.text);
      // A valid UTF-8 name must have no _bytes sibling.
      if (name.bytes == name.text) {
        EXPECT_FALSE(doc.contains(bytes_at)) << r.out;
      } else {
        ASSERT_TRUE(doc.contains(bytes_at)) << r.out;
        // The hex decodes back to the exact bytes of the name.
        EXPECT_EQ(FromHex(doc[bytes_at]), name.bytes);
      }
    }
  }
  // The commands found the files by those names: the replay's edit is in,
  // the replace after it taken back.
  EXPECT_TRUE(Omf(dir_, dir_.path(), "cat " + container.bytes + " 1").out == Text(PatternBytes(2000, 4)));
}

// With --relative, result.log names item files by bare names, which
// resolve against the output folder: the folder can be moved and replayed
// from where it is now, in place and by a rebuild.
TEST_F(OmfCli, RelativeManifestsTravelWithTheirFolder) {
  // plain.omf holds type 2 items for the rebuild case.
  BuildContainer({{1, 2, PatternBytes(500, 1)}, {0x1A, 2, PatternBytes(1200, 2)}}).image.WriteTo(dir_ / "plain.omf");
  // One case per route: scene.omf in place under OMF, and plain.omf rebuilt under EOMF.
  const struct {
    const char* container;
    const char* format;    // of the manifest replayed
    const char* item;      // the item file edited
    // scene.omf's edits of 4000 and 3000 bytes both fit within 5000. plain.omf's 9000 grows and
    // its 800 shrinks.
    std::size_t sizes[2];  // of its two edits
  } cases[] = {
      {"scene.omf", "OMF", "0001.dat", {4000, 3000}},
      {"plain.omf", "EOMF", "001A.dat", {9000, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = dir_ / "out";
    const std::string moved = dir_ / (std::string("moved-") + c.format);
    // Removed first, so the second case extracts into an empty folder.
    std::filesystem::remove_all(out);
    ASSERT_EQ(Omf(dir_, dir_.path(), std::string("extract --relative -o out ") + c.container).status, 0);
    const std::string log = ReadFileText(JoinPath(out, "result.log"));
    // Sources stay absolute. Only item files become bare names.
    EXPECT_NE(log.find("#Source: " + (dir_ / c.container) + "\r\n"), std::string::npos) << log;
    // The item's line is its bare name.
    EXPECT_NE(log.find(std::string("\r\n") + c.item + "\r\n"), std::string::npos) << log;
    // The output folder's path appears nowhere, so the move breaks no line.
    EXPECT_EQ(log.find(out), std::string::npos) << log;
    // Retagged for the case's route.
    testing::WriteFileText(JoinPath(out, "result.log"), WithFormat(log, c.format));
    // The whole folder moves, and the manifest goes with it.
    std::filesystem::rename(out, moved);

    // From inside the folder, without -o; then from outside, with it.
    const std::string rebuilt = std::string(c.format) == "EOMF" ? JoinPath(moved, c.container) : dir_ / c.container;
    const std::string item = JoinPath(moved, c.item);
    // The first four characters of the file name are the id that cat takes: "0001" or "001A".
    const std::string id = std::string(c.item).substr(0, 4);
    for (int edit = 0; edit < 2; ++edit) {
      SCOPED_TRACE(edit);
      // A different seed per edit, so the second edit is told apart from the first.
      testing::WriteFileBytes(item, PatternBytes(c.sizes[edit], 7 + edit));
      // Edit 0 runs inside the moved folder without -o. Edit 1 runs from dir_ with -o naming the
      // moved folder.
      auto r = edit == 0 ? Omf(dir_, moved, "replay result.log")
                         : Omf(dir_, dir_.path(),
                               std::string("replay -o moved-") + c.format + " moved-" + c.format + "/result.log");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string data = Omf(dir_, dir_.path(), "cat " + rebuilt + " " + id).out;
      const Bytes edited = PatternBytes(c.sizes[edit], 7 + edit);
      // A rebuilt item is stored as StoredByRebuild describes, and an in-place one as written.
      EXPECT_TRUE(data == Text(std::string(c.format) == "EOMF" ? StoredByRebuild(edited) : edited));
    }
  }
  // A project list in the folder, whose relative lines resolve there too.
  testing::WriteFileText(dir_ / "moved-OMF/project.lst", "result.log\r\n");
  // Fits in scene.omf's item, which now holds 3000 bytes.
  testing::WriteFileBytes(dir_ / "moved-OMF/0001.dat", PatternBytes(2000, 5));
  auto r = Omf(dir_, dir_.path(), "replay --list -o moved-OMF moved-OMF/project.lst");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Omf(dir_, dir_.path(), "cat scene.omf 1").out == Text(PatternBytes(2000, 5)));
}

// An item file missing where its line leads, with a file of its name
// beside the manifest: the message says where it is and what to do.
TEST_F(OmfCli, ItemFilesBesideAMovedManifestAreNamed) {
  // plain.omf holds a type 2 item, for the EOMF case.
  BuildContainer({{1, 2, PatternBytes(500, 1)}}).image.WriteTo(dir_ / "plain.omf");
  // Each case moves out/ to moved/ and runs a command from dir_. Bare names then resolve against
  // dir_, and whole paths against the old out/.
  const struct {
    const char* extract;  // arguments, with -o out
    const char* format;
    const char* command;  // run from dir_ on moved/result.log
    int status;
    std::vector<std::string> said;  // parts of stderr
  } cases[] = {
      {"--relative scene.omf",
       "OMF",
       "replay",
       1,
       {"omf: Cannot open file " + (dir_ / "0001.dat"), ". 0001.dat lies beside the manifest, in " + (dir_ / "moved") +
                                                            ": give that folder as the output folder (omf replay -o " +
                                                            (dir_ / "moved") + ")"}},
      {"--relative scene.omf",
       "OMF",
       "status",
       3,
       {"omf: 0001.dat lies beside the manifest, in " + (dir_ / "moved") + ": give that folder"}},
      {"--relative plain.omf",
       "EOMF",
       "replay --dry-run -o rebuilt",
       3,
       {"omf: Item file 0001.dat does not exist", "omf: 0001.dat lies beside the manifest, in " + (dir_ / "moved")}},
      {"scene.omf",
       "OMF",
       "replay",
       1,
       {"omf: Cannot open file " + (dir_ / "out/0001.dat"),
        "0001.dat lies beside the manifest, in " + (dir_ / "moved") +
            ", but the manifest names its item files by whole paths",
        "extract with --relative"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extract) + " / " + c.command);
    // Both folders are removed before each case, so the extraction and the rename start clean.
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::remove_all(dir_ / "moved");
    ASSERT_EQ(Omf(dir_, dir_.path(), std::string("extract -o out ") + c.extract).status, 0);
    // Retagged for the case's route.
    testing::WriteFileText(dir_ / "out/result.log", WithFormat(ReadFileText(dir_ / "out/result.log"), c.format));
    std::filesystem::rename(dir_ / "out", dir_ / "moved");
    const auto before = ReadFileBytes(dir_ / "scene.omf");
    auto r = Omf(dir_, dir_.path(), std::string(c.command) + " moved/result.log");
    EXPECT_EQ(r.status, c.status) << r.err;
    // Each listed part must appear somewhere in stderr.
    for (const auto& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_TRUE(AllPrefixed(r.err)) << r.err;
    // None of the cases changes scene.omf, including the ones that fail.
    EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), before);
  }
}

// -j 0 is one worker per processor, with the result of any other number.
TEST_F(OmfCli, JobsZeroIsOnePerProcessor) {
  // out0 and out1 so that the two runs' manifests can be compared.
  for (const char* jobs : {"0", "1"}) {
    auto r = Omf(dir_, dir_.path(), std::string("extract -j ") + jobs + " -o out" + jobs + " scene.omf two.omf");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Only the folder names differ, so "out0" and "out1" are both rewritten to "out".
  auto log = [&](const char* jobs) {
    std::string text = ReadFileText(dir_ / ("out" + std::string(jobs) + "/result.log"));
    return std::regex_replace(text, std::regex("out[01]"), "out");
  };
  // Same lines in the same order, whatever the number of workers.
  EXPECT_EQ(log("0"), log("1"));
  EXPECT_EQ(ReadFileBytes(dir_ / "out0/12345.dat"), PatternBytes(70, 3));
}

// -v adds lines on stdout, -q removes the notices on stderr, and neither changes what is written.
TEST_F(OmfCli, QuietAndVerboseRuns) {
  // One worker, so that the lines come in argument order.
  auto r = Omf(dir_, dir_.path(), "extract -v -j 1 -o out scene.omf two.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = dir_ / "out";
  // One "Wrote" line per item file, with its size.
  EXPECT_EQ(r.out, "Wrote " + JoinPath(out, "0001.dat") + ", 5000 bytes\nWrote " + JoinPath(out, "001A.dat") +
                       ", 1200 bytes\nWrote " + JoinPath(out, "12345.dat") + ", 70 bytes\n");
  // --force rewrites out/ over the existing result.log.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract --force -o out scene.omf").status, 0);
  // Checks the -v run's stderr, because `r` was not reassigned by the run above.
  EXPECT_EQ(r.err, "");

  testing::WriteFileBytes(JoinPath(out, "0001.dat"), PatternBytes(4000, 7));
  // No -o: the manifest's whole paths lead to the edited file.
  r = Omf(dir_, dir_.path(), "replay -v --backup out/result.log");
  ASSERT_EQ(r.status, 0) << r.err;
  // The -v line for the replaced item, then a summary without an "unchanged" part, since nothing
  // was left unchanged.
  EXPECT_EQ(r.out, "scene.omf: entry 0 (id 0001, type 25): replaced, 4000 bytes (was 5000), " +
                       JoinPath(out, "0001.dat") + "\nscene.omf: 1 item replaced in place\n");
  // The backup notice goes to stderr, with both absolute paths.
  EXPECT_EQ(r.err, "omf: Backed up " + (dir_ / "scene.omf") + " to " + (dir_ / "scene.omf.bak") + "\n");

  // Quiet: the notice goes, the backup is still made.
  r = Omf(dir_, dir_.path(), "replay -q --backup out/result.log");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // scene.omf.bak exists from the run before, so this backup is named scene.omf.bak.1.
  EXPECT_TRUE(FileExists(dir_ / "scene.omf.bak.1"));
}

// --only takes ids in hex and ignores case, so "1a" picks 001A.
TEST_F(OmfCli, ExtractOnlyTheChosenItems) {
  auto r = Omf(dir_, dir_.path(), "extract -o out --only 1a scene.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = dir_ / "out";
  // Left-out entries get NULL lines, so the manifest keeps one line per entry.
  EXPECT_EQ(ReadFileText(out + "/result.log"), "#Format: OMF\r\n#Source: " + (dir_ / "scene.omf") +
                                                   "\r\nNULL\r\nNULL\r\n" + JoinPath(out, "001A.dat") + "\r\n");
  EXPECT_FALSE(FileExists(JoinPath(out, "0001.dat")));
  EXPECT_EQ(ReadFileBytes(JoinPath(out, "001A.dat")), PatternBytes(1200, 2));

  // Given again or comma-separated, in any case.
  r = Omf(dir_, dir_.path(), "extract -o out2 --only 0001 --only 2,1A scene.omf");
  EXPECT_EQ(r.status, 1);  // 0002 has no data
  // One failed container stops the run, so result.log is not written.
  EXPECT_EQ(r.err, "omf: No data in item 0002 of " + (dir_ / "scene.omf") +
                       ": its type carries none\nomf: Stopped after 0 of 1 containers; result.log not written\n");
  // Without 0002 the same selection goes through.
  r = Omf(dir_, dir_.path(), "extract -o out2 --only 0001 --only 1A scene.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(dir_ / "out2/0001.dat"));
  EXPECT_TRUE(FileExists(dir_ / "out2/001A.dat"));
}

// Ids are checked before anything is written.
TEST_F(OmfCli, ExtractOnlyRefusesAnUnknownIdBeforeWriting) {
  // "ff" is missing and shown padded to 00FF, and ABCDE is missing too. Id 1 exists and is not
  // named.
  auto r = Omf(dir_, dir_.path(), "extract -o out --only 1,ff,ABCDE scene.omf");
  EXPECT_EQ(r.status, 1);
  // Both unknown ids are named in one message.
  EXPECT_EQ(r.err, "omf: No item 00FF, ABCDE in " + (dir_ / "scene.omf") +
                       "\nomf: Stopped after 0 of 1 containers; result.log not written\n");
  // The output folder exists but holds nothing.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out"));
}

// A NULL line keeps its entry out of the replay, even when a file of that entry's name lies in the
// folder.
TEST_F(OmfCli, ReplayOfASelectionPutsBackOnlyThoseItems) {
  BuildContainer({{1, 25, PatternBytes(5000, 1)}, {2, 25, PatternBytes(300, 2)}}).image.WriteTo(dir_ / "pair.omf");
  // Only item 2 is extracted. Item 1's line is NULL.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o out --only 2 pair.omf").status, 0);
  // An item file of the left-out item lies in the folder too: its NULL
  // line keeps it out of the replay.
  testing::WriteFileBytes(dir_ / "out/0001.dat", PatternBytes(100, 8));
  testing::WriteFileBytes(dir_ / "out/0002.dat", PatternBytes(200, 9));
  auto r = Omf(dir_, dir_.path(), "replay out/result.log");
  ASSERT_EQ(r.status, 0) << r.err;
  // Item 1 keeps its 5000 original bytes.
  EXPECT_EQ(Omf(dir_, dir_.path(), "cat pair.omf 1").out, Text(PatternBytes(5000, 1)));
  // 200 bytes fit within item 2's 300.
  EXPECT_EQ(Omf(dir_, dir_.path(), "cat pair.omf 2").out, Text(PatternBytes(200, 9)));
}

// cat writes an item's bytes to stdout, chosen by hex id or by directory index.
TEST_F(OmfCli, CatWritesOneItemsBytes) {
  const struct {
    const char* args;
    testing::Bytes data;
  } found[] = {
      {"cat scene.omf 1", PatternBytes(5000, 1)},
      {"cat scene.omf 001a", PatternBytes(1200, 2)},
      {"cat --index 2 scene.omf", PatternBytes(1200, 2)},
      {"cat two.omf 12345", PatternBytes(70, 3)},
  };
  for (const auto& c : found) {
    auto r = Omf(dir_, dir_.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, Text(c.data)) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }

  // Refusals end with status 1 and write nothing to stdout.
  ExpectRefused(dir_, 1,
                {
                    {"cat scene.omf ff", "omf: No item 00FF in scene.omf\n"},
                    {"cat scene.omf 2", "omf: scene.omf: entry 1 (id 0002) has no data (type 19)\n"},
                    {"cat --index 3 scene.omf", "omf: No entry 3 in scene.omf: it has 3 entries\n"},
                    {"cat missing.omf 1", "omf: Cannot open file missing.omf: No such file or directory\n"},
                });
  // The whole container is checked before a byte goes out.
  auto r = Omf(dir_, dir_.path(), "cat bad.omf 4");
  EXPECT_EQ(r.status, 1);
  // No byte on stdout, not even the part before the broken link.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("NextLink is 0"), std::string::npos) << r.err;
}

// replace puts one file's bytes into one item in place.
TEST_F(OmfCli, ReplaceOneItemInPlace) {
  const auto original = ReadFileBytes(dir_ / "scene.omf");
  testing::WriteFileBytes(dir_ / "new.dat", PatternBytes(4000, 9));
  auto r = Omf(dir_, dir_.path(), "replace --backup scene.omf 1 new.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup notice goes to stderr.
  EXPECT_EQ(r.err, "omf: Backed up " + (dir_ / "scene.omf") + " to " + (dir_ / "scene.omf.bak") + "\n");
  // No journal remains after a successful replace.
  EXPECT_FALSE(FileExists(dir_ / "scene.omf-journal"));
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf.bak"), original);
  EXPECT_EQ(Omf(dir_, dir_.path(), "cat scene.omf 1").out, Text(PatternBytes(4000, 9)));
  // The other item with data is untouched.
  EXPECT_EQ(Omf(dir_, dir_.path(), "cat scene.omf 1a").out, Text(PatternBytes(1200, 2)));

  // By the directory entry's index, as cat takes it.
  testing::WriteFileBytes(dir_ / "newer.dat", PatternBytes(3000, 8));
  // --index 0 names the same entry as id 1.
  r = Omf(dir_, dir_.path(), "replace --index 0 scene.omf newer.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Omf(dir_, dir_.path(), "cat --index 0 scene.omf").out, Text(PatternBytes(3000, 8)));
  // replace's messages give the container's absolute path.
  EXPECT_EQ(Omf(dir_, dir_.path(), "replace --index 3 scene.omf newer.dat").err,
            "omf: No entry 3 in " + (dir_ / "scene.omf") + ": it has 3 entries\n");
}

// Every case leaves the container's bytes unchanged, leaves no journal, and its message says what
// to do instead.
TEST_F(OmfCli, ReplaceRefusesWhatCannotGoBackInPlace) {
  BuildContainer({{1, 2, PatternBytes(50, 1)}}).image.WriteTo(dir_ / "plain.omf");
  testing::WriteFileBytes(dir_ / "new.dat", PatternBytes(40, 9));
  testing::WriteFileBytes(dir_ / "long.dat", PatternBytes(5001, 9));
  // The status is 3 where the item file is refused, and 1 where an input is missing or has no
  // data.
  const struct {
    const char* args;
    int status;
    std::vector<std::string> said;  // parts of stderr
  } cases[] = {
      {"replace scene.omf 1 long.dat",
       3,
       {"omf: Item file " + (dir_ / "long.dat") + " is 5001 bytes, longer than the 5000 bytes",
        "omf: An item of type 25 cannot grow", "#Format: EOMF", "holds items of type 25"}},
      {"replace two.omf 12345 long.dat", 3, {"omf: An item of type 90 cannot grow"}},
      {"replace scene.omf 1a new.dat",
       3,
       {"omf: " + (dir_ / "scene.omf") + ": entry 2 (id 001A) has type 2, which is not replaced in place",
        "cannot take it either"}},
      {"replace plain.omf 1 new.dat", 3, {"has type 2", "omf: Items of type 2 go back by a rebuild", "#Format: EOMF"}},
      {"replace scene.omf 2 new.dat",
       1,
       {"omf: " + (dir_ / "scene.omf") + ": entry 1 (id 0002) has no data (type 19)\n"}},
      {"replace scene.omf ff new.dat", 1, {"omf: No item 00FF in " + (dir_ / "scene.omf") + "\n"}},
      {"replace scene.omf 1 missing.dat", 1, {"omf: Cannot open file " + (dir_ / "missing.dat")}},
      {"replace scene.omf 1 scene.omf", 1, {"omf: Cannot open file " + (dir_ / "scene.omf")}},
  };
  for (const auto& c : cases) {
    // The trailing space lets find(' ', 8) find an end even if the container were the last word.
    const std::string container = c.args + std::string(" ");
    // "replace " is 8 characters. For example, "replace scene.omf 1 long.dat " finds the space at
    // 17, so the substring is 9 characters long: "scene.omf".
    const std::string name = container.substr(8, container.find(' ', 8) - 8);
    // The bytes before the run. The container has to keep them.
    const auto before = ReadFileBytes(dir_ / name);
    auto r = Omf(dir_, dir_.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    for (const auto& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_TRUE(AllPrefixed(r.err)) << r.err;
    // The refusal wrote nothing to the container.
    EXPECT_EQ(ReadFileBytes(dir_ / name), before) << c.args;
    // No journal is left behind by a refused replace either.
    EXPECT_FALSE(FileExists(dir_ / (name + "-journal"))) << c.args;
  }
}

#ifdef _WIN32
// `path` from a root with "/" separators: on Windows the path on the
// current drive; under Wine, which takes such a path as one of the Unix
// system beneath it, the Unix path.
std::string RootedPath(const std::string& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  // The lookup finds a function only where kernel32 exports wine_get_unix_file_name. Elsewhere it
  // returns null.
  void* found = reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
  if (found != nullptr) {
    char* name = reinterpret_cast<UnixName>(found)(NativePath(path).c_str());
    // A null from that call gives an empty string, which the caller's check of the first character
    // then fails.
    if (name == nullptr) return {};
    std::string rooted = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return rooted;
  }
  // Drops the drive letter and its colon. For example, "C:\\tmp\\two.omf" becomes "\\tmp\\two.omf"
  // and then "/tmp/two.omf".
  std::string rooted = path.substr(2);  // "C:"
  std::replace(rooted.begin(), rooted.end(), '\\', '/');
  return rooted;
}

// Options start with "-": an argument that starts with "/" is a path, not
// an option in Windows' style.
TEST_F(OmfCli, AnArgumentStartingWithASlashIsAPath) {
  // A missing rooted path is reported as a file that cannot be opened, not as an unknown option.
  ExpectRefused(dir_, 1,
                {{"list /missing.omf", "omf: Cannot open file /missing.omf: No such file or directory\n"},
                 {"check /missing.omf", "omf: Cannot open file /missing.omf: No such file or directory\n"}});
  // The rooted form of a file that exists.
  const std::string rooted = RootedPath(dir_ / "two.omf");
  // The test needs a path that starts with "/".
  ASSERT_EQ(rooted.substr(0, 1), "/");
  // Three commands take the same rooted path as an input file.
  for (const std::string& args : {"list " + rooted, "check " + rooted, "cat " + rooted + " 12345"}) {
    auto r = Omf(dir_, dir_.path(), args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << args;
  }
  // "two.omf" is 7 characters, so dropping them leaves the folder and "/out" is appended, giving
  // dir_/out.
  auto r = Omf(dir_, dir_.path(), "extract -o " + rooted.substr(0, rooted.size() - 7) + "/out " + rooted);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "out/12345.dat"), PatternBytes(70, 3));
}

// A reader that stops early ends omf quietly, as on Linux, though the C
// runtime reports the closed pipe as EINVAL.
TEST_F(OmfCli, AReaderThatStopsEarlyIsAQuietEnd) {
  // A 1 MiB item, far more than the reader takes.
  BuildContainer({{7, 2, PatternBytes(1 << 20, 4)}}).image.WriteTo(dir_ / "big.omf");
  // The reader keeps 16 bytes and then closes the pipe.
  auto r = OmfPiped(dir_, dir_.path(), "cat big.omf 7", 16);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The bytes read are the item's first 16.
  EXPECT_EQ(r.out, Text(PatternBytes(16, 4)));
}

// Containers whose names differ only in letter case, rebuilt into one
// folder, would be one file there: the second is refused and the first
// rebuild stays.
TEST_F(OmfCli, RebuildsIntoNamesThatDifferInCaseOnlyAreRefused) {
  // Two folders, so two containers can carry names that differ only in case.
  for (const char* folder : {"x", "y"}) std::filesystem::create_directory(NativePath(dir_ / folder));
  BuildContainer({{1, 2, PatternBytes(100, 1)}}).image.WriteTo(dir_ / "x/scene.omf");
  BuildContainer({{2, 2, PatternBytes(200, 2)}}).image.WriteTo(dir_ / "y/SCENE.omf");
  // Ids 1 and 2 differ, so the extraction gives 0001.dat and 0002.dat in one folder.
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o items x/scene.omf y/SCENE.omf").status, 0);
  // Retagged EOMF, so both are rebuilt into out/.
  testing::WriteFileText(dir_ / "items/edit.log", WithFormat(ReadFileText(dir_ / "items/result.log"), "EOMF"));
  auto r = Omf(dir_, dir_.path(), "replay -o out items/edit.log");
  EXPECT_EQ(r.status, 1);
  // The message names the second target and the reason.
  EXPECT_NE(r.err.find("Cannot create file " + (dir_ / "out/SCENE.omf") +
                       ": another container of this run was rebuilt into it"),
            std::string::npos)
      << r.err;
  // Lists what out/ holds after the refusal.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(dir_ / "out"))) {
    names.push_back(Utf8Path(e.path().filename()));
  }
  // Only the first rebuild's file is there.
  EXPECT_EQ(names, std::vector<std::string>{"scene.omf"});
  ASSERT_EQ(Omf(dir_, dir_.path(), "extract -o check out/scene.omf").status, 0);
  // The first rebuild is whole and holds its item.
  EXPECT_EQ(ReadFileBytes(dir_ / "check/0001.dat"), StoredByRebuild(PatternBytes(100, 1)));
}

// Windows' shells leave wildcards to the program: "*" and "?" in the last
// part of file arguments are expanded, in the order of the names, letter
// case aside; a pattern that matches nothing stays as it is, so that the
// error names it and says that no file matches; the values of options are
// taken as written.
TEST_F(OmfCli, WildcardsInFileArgumentsAreExpanded) {
  // A folder with two containers and a file of another extension.
  std::filesystem::create_directory(NativePath(dir_ / "data"));
  // c.txt holds a container too, so only the pattern keeps it out.
  for (const char* name : {"data/b.omf", "data/A.omf", "data/c.txt"}) {
    BuildContainer({{0x12345, 90, PatternBytes(70, 3)}}).image.WriteTo(dir_ / name);
  }
  // A backslash pattern and a pattern with "?", which matches two.omf.
  auto r = Omf(dir_, dir_.path(), "list data\\*.omf t?o.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  // The positions of the three headings in stdout.
  const std::size_t a = r.out.find("data\\A.omf:\n"), b = r.out.find("data\\b.omf:\n"), two = r.out.find("two.omf:\n");
  EXPECT_NE(a, std::string::npos) << r.out;
  EXPECT_NE(b, std::string::npos) << r.out;
  EXPECT_NE(two, std::string::npos) << r.out;
  // A.omf sorts before b.omf although byte order would put the upper-case letter first anyway.
  // two.omf comes after both because it is a later argument.
  EXPECT_TRUE(a < b && b < two) << r.out;
  EXPECT_EQ(r.out.find("c.txt"), std::string::npos) << r.out;

  // A "/" separator works in the pattern too.
  r = Omf(dir_, dir_.path(), "extract -o out data/*.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = ReadFileText(dir_ / "out/result.log");
  EXPECT_NE(log.find("#Source: " + (dir_ / "data/A.omf") + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("#Source: " + (dir_ / "data/b.omf") + "\r\n"), std::string::npos) << log;

  // An unmatched pattern stays as written, and the error says that no file matched it.
  r = Omf(dir_, dir_.path(), "check nothing*.omf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open file nothing*.omf: no file matches it"), std::string::npos) << r.err;
  // The folder "ox" would match "o?" if option values were expanded.
  std::filesystem::create_directory(NativePath(dir_ / "ox"));
  r = Omf(dir_, dir_.path(), "extract -o o? two.omf");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("o?"), std::string::npos) << r.err;
  // -o took "o?" as written, so nothing landed in ox.
  EXPECT_FALSE(FileExists(dir_ / "ox/12345.dat"));
}
#endif

#ifndef _WIN32
// /dev/full and shell pipes; on Windows the platform test of standard
// output stands for it.
TEST_F(OmfCli, StandardOutputFailures) {
  // A full device is an error naming standard output, with the system's
  // reason...
  for (const char* args :
       {"list scene.omf", "list --json scene.omf", "check scene.omf", "cat scene.omf 1", "--version"}) {
    // Every write to /dev/full fails with ENOSPC, which is the reason the message quotes.
    auto r = OmfTo(dir_, dir_.path(), args, "/dev/full");
    // Where stdout carries the result, a write failure ends the run with status 1.
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "omf: Stream write error: standard output: No space left on device\n") << args;
  }
  // ... but where standard output only reports on a run, the run is
  // completed and says so.
  auto r = OmfTo(dir_, dir_.path(), "extract -v -o out scene.omf", "/dev/full");
  // Status 3: the extraction itself went through.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "omf: Stream write error: standard output: No space left on device; only the report there is incomplete: "
            "the extraction completed and result.log was written\n");
  // The manifest exists despite the failed report.
  EXPECT_TRUE(FileExists(dir_ / "out/result.log"));
  // The same for a replay whose -v report fails.
  r = OmfTo(dir_, dir_.path(), "replay -v out/result.log", "/dev/full");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "omf: Stream write error: standard output: No space left on device; only the report there is incomplete: "
            "the replay completed\n");
  // ... a reader that stops early is a quiet end.
  BuildContainer({{7, 2, PatternBytes(1 << 20, 4)}}).image.WriteTo(dir_ / "big.omf");
  // 4000 entries without data, so list writes far more than the one line head keeps.
  std::vector<testing::TestItem> many;
  // Type 19, the type without data, so each entry adds a row and no data.
  for (std::uint32_t id = 0; id < 4000; ++id) many.push_back({id, 19, {}});
  BuildContainer(many).image.WriteTo(dir_ / "many.omf");
  const struct {
    const char* args;
    const char* reader;
    std::string out;
  } cases[] = {
      {"cat big.omf 7", "head -c 10", Text(PatternBytes(10, 4))},
      {"list many.omf", "head -n 1", kListHeader},
  };
  for (const auto& c : cases) {
    // Status and stderr are omf's own. The reader's exit code is not checked.
    auto r = OmfPiped(dir_, dir_.path(), c.args, c.reader);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}
#endif

// undo takes back the last replace by its undo record, --forget removes the record, and
// --from-backup restores the .bak.
TEST_F(OmfCli, UndoTakesAReplaceBackForgetsAndRestoresABackup) {
  const auto original = ReadFileBytes(dir_ / "scene.omf");
  const std::string scene = dir_ / "scene.omf";
  testing::WriteFileBytes(dir_ / "new.dat", PatternBytes(4000, 9));
  // A replace without --backup still leaves an undo record beside the container.
  ASSERT_EQ(Omf(dir_, dir_.path(), "replace scene.omf 1 new.dat").status, 0);
  const auto replaced = ReadFileBytes(dir_ / "scene.omf");
  // Runs undo with --json. The container is the last word of `args`, and its absolute path is
  // expected in "path".
  auto json = [&](const std::string& args, int status) {
    const auto r = Omf(dir_, dir_.path(), "undo --json " + args);
    EXPECT_EQ(r.status, status) << args << "\n" << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["command"], "undo");
    EXPECT_EQ(doc["path"], dir_ / args.substr(args.rfind(' ') + 1));
    EXPECT_EQ(doc["exit"], status);
    // ok is true exactly when the status is 0, and "error" is null in the same case.
    EXPECT_EQ(doc["ok"], status == 0);
    EXPECT_EQ(doc["error"].is_null(), status == 0);
    return doc;
  };

  // A dry run checks and writes nothing.
  auto doc = json("--dry-run scene.omf", 0);
  EXPECT_EQ(doc["action"], "undo");
  EXPECT_EQ(doc["dry_run"], true);
  EXPECT_EQ(doc["record"], dir_ / "scene.omf-undo");
  // At least the 4000 bytes the replace wrote, in at least one range.
  EXPECT_GE(doc["bytes"].get<std::uint64_t>(), 4000u);
  EXPECT_GE(doc["ranges"].get<std::uint64_t>(), 1u);
  // The dry run wrote nothing.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), replaced);

  auto r = Omf(dir_, dir_.path(), "undo scene.omf");
  ASSERT_EQ(r.status, 0) << r.err;
  // The message names the absolute path.
  EXPECT_TRUE(r.out.starts_with("Took back the last replay of " + scene + ": ")) << r.out;
  EXPECT_EQ(r.err, "");
  // The container is back to its bytes before the replace.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), original);
  // The record goes once it has been used.
  EXPECT_FALSE(FileExists(dir_ / "scene.omf-undo"));

  // Nothing left to take back: refused, in the JSON too.
  doc = json("scene.omf", 1);
  EXPECT_EQ(doc["refused"], true);
  EXPECT_TRUE(doc["error"].get<std::string>().starts_with("Cannot undo the last replay of " + scene +
                                                          ": it has no undo record"));
  // Text output refuses the same way, and a missing container is refused too.
  ExpectRefused(dir_, 1, {{"undo scene.omf", ""}, {"undo missing.omf", ""}});

  // A container changed since the replay is refused, saying where.
  ASSERT_EQ(Omf(dir_, dir_.path(), "replace --backup scene.omf 1 new.dat").status, 0);
  auto edited = ReadFileBytes(dir_ / "scene.omf");
  const Bytes data = PatternBytes(4000, 9);
  // Finds where the new data begins by searching for its first 16 bytes, then flips one bit there,
  // as an edit after the replace would.
  const auto at = static_cast<std::size_t>(std::search(edited.begin(), edited.end(), data.begin(), data.begin() + 16) -
                                           edited.begin());
  // The search found the data inside the container.
  ASSERT_LT(at, edited.size());
  edited[at] ^= 1;
  testing::WriteFileBytes(dir_ / "scene.omf", edited);
  doc = json("scene.omf", 1);
  EXPECT_EQ(doc["refused"], true);
  EXPECT_NE(doc["error"].get<std::string>().find("no longer hold what the replay wrote"), std::string::npos);
  // The refused undo wrote nothing.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), edited);

  // Forgotten: the record goes, once.
  doc = json("--forget scene.omf", 0);
  EXPECT_EQ(doc["action"], "forget");
  EXPECT_EQ(doc["removed"], true);
  EXPECT_FALSE(FileExists(dir_ / "scene.omf-undo"));
  // A second --forget finds no record. It still succeeds, with removed false.
  doc = json("--forget scene.omf", 0);
  EXPECT_EQ(doc["removed"], false);

  // The backup that replace --backup made is the way back now.
  doc = json("--from-backup scene.omf", 0);
  EXPECT_EQ(doc["action"], "from-backup");
  EXPECT_EQ(doc["backup"], dir_ / "scene.omf.bak");
  // The .bak holds the container as it was after the first undo, which is the original.
  EXPECT_EQ(ReadFileBytes(dir_ / "scene.omf"), original);
  // two.omf has no .bak, so the command is refused with a null backup.
  doc = json("--from-backup two.omf", 1);
  EXPECT_TRUE(doc["backup"].is_null());
  // Usage errors, status 2: both actions at once, or no container.
  ExpectRefused(dir_, 2, {{"undo --forget --from-backup scene.omf", ""}, {"undo", ""}});
}

}  // namespace
}  // namespace omf
