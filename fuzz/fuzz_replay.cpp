// Replays item files into a fuzzed container, in place and by rebuild.
//
// Besides never crashing, hanging or touching anything outside its folder:
//  - in-place replacement is all or nothing: when it fails (a refused
//    container, a missing item file, or a write the shape byte makes fail)
//    the container is byte for byte as before; when it completes, the
//    container keeps its size and no "-journal" file is left;
//  - a rebuild that succeeds gives a container that reads back completely,
//    and rebuilding that one again gives the same bytes.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/container_file.h"
#include "container/journal.h"
#include "container/rebuild.h"
#include "container/replace_in_place.h"
#include "container/verify.h"
#include "manifest/item_plan.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_replay: %s\n", what);
    std::abort();
  }
}

// Fails the n-th write into one file (a full disk), once; the writes after
// it, those of the rollback included, go through.
class FailNthWrite final : public omf::FaultInjector {
 public:
  FailNthWrite(std::string path, int n) : path_(std::move(path)), left_(n) {}
  int At(omf::FaultSite site, const std::string& path) override {
    return site == omf::FaultSite::kWrite && path == path_ && --left_ == 0 ? ENOSPC : 0;
  }

 private:
  std::string path_;
  int left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& dir = omf::fuzz::WorkDir();
  const std::string container = dir + "/c.omf";
  const std::string out = dir + "/out";
  fs::remove_all(out);
  fs::create_directories(out + "/again");

  // The first byte: bits 0-4 shape the item files and the lines, bits 5-7
  // choose a failing write (below). The rest is the container.
  const std::uint8_t shape = data[0] & 31;
  const int failing_write = data[0] >> 5;
  WriteFile(container, data + 1, size - 1);
  const std::uint8_t d0[] = {0xD0, 0x00, 0xD0, 0x7F};
  WriteFile(dir + "/a.dat", d0, shape % 5);
  WriteFile(dir + "/b.dat", data + 1, std::min<std::size_t>(size - 1, shape));
  // "NULL" and the empty line are taken as they stand; the others name
  // files in the work folder, missing.dat one that is not there.
  omf::LineList lines;
  const char* choices[] = {"NULL", "a.dat", "b.dat", "missing.dat", ""};
  for (int i = 0; i < 64; ++i) {
    const std::string choice = choices[(shape + i * 7) % 5];
    lines.Add(choice == "NULL" || choice.empty() ? choice : dir + "/" + choice);
  }

  // failing_write 0 lets every write through, k fails the k-th write into
  // the container (a full disk), which the replay must roll back.
  omf::container::ReplayObserver quiet;
  // The plans the manifest's lines give, for each route.
  const auto plan = [&](const omf::LineList& item_lines, omf::manifest::ManifestFormat route) {
    omf::manifest::ItemLinesSource source;
    source.lines = &item_lines;
    source.route = route;
    source.output_folder = dir;
    source.container = container;
    return omf::manifest::PlanFromItemLines(source);
  };
  const std::string before = ReadFile(container);
  FailNthWrite fail(container, failing_write);
  omf::SetFaultInjector(&fail);
  bool replaced = false;
  try {
    auto file = omf::container::ContainerFile::Open(container, omf::OpenMode::kReadWrite);
    omf::container::ReplaceItemsInPlace(file, plan(lines, omf::manifest::kFormatInPlace), quiet);
    replaced = true;
  } catch (const omf::Error&) {
  }
  omf::SetFaultInjector(nullptr);
  Require(!fs::exists(omf::container::JournalPath(container)), "a journal was left behind");
  if (replaced) {
    Require(fs::file_size(container) == size - 1, "in-place replacement changed the container's size");
  } else {
    Require(ReadFile(container) == before, "a failed in-place replacement changed the container");
  }

  bool rebuilt = false;
  try {
    auto file = omf::container::ContainerFile::Open(container, omf::OpenMode::kReadOnly);
    omf::container::RebuildContainer(file, out + "/c.omf", plan(lines, omf::manifest::kFormatRebuild), quiet);
    rebuilt = true;
  } catch (const omf::Error&) {
  }
  if (!rebuilt) return 0;

  omf::LineList nulls;
  for (int i = 0; i < 64; ++i) nulls.Add("NULL");
  try {
    auto file = omf::container::ContainerFile::Open(out + "/c.omf", omf::OpenMode::kReadOnly);
    omf::container::VerifyContainer(file, /*include_aux=*/true);
    omf::container::RebuildContainer(file, out + "/again/c.omf", plan(nulls, omf::manifest::kFormatRebuild), quiet);
  } catch (const omf::Error& e) {
    std::fprintf(stderr, "rebuilt container does not read back: %s\n", e.what());
    std::abort();
  }
  if (ReadFile(out + "/c.omf") != ReadFile(out + "/again/c.omf")) {
    std::fprintf(stderr, "rebuild of a rebuild differs\n");
    std::abort();
  }
  return 0;
}
