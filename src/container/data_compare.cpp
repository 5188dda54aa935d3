#include "container/data_compare.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/error.h"

namespace omf::container {

bool SameAsRun(ContainerFile& file, const ScannedEntry& e, FileStream& source, CompareBuffers& buffers,
               bool check_all) {
  ItemDataReader run(file);
  run.Start(e.loc, DescribeEntry(e.index, e.entry) + ": data");
  std::uint64_t at = source.Position();
  while (run.Read(buffers.run_) > 0) {
    const auto want = static_cast<std::size_t>(buffers.run_.Bytes());
    if (source.ReadAt(at, buffers.mine_.data(), want) != want) throw StreamReadError(source.Path());
    at += want;
    const unsigned char* mine = buffers.mine_.data();
    for (std::span<const unsigned char> piece : buffers.run_.Pieces()) {
      if (std::memcmp(mine, piece.data(), piece.size()) != 0) {
        if (check_all) {
          while (run.Read(buffers.run_) > 0) {
          }
        }
        return false;
      }
      mine += piece.size();
    }
  }
  return true;
}

DataCompares::DataCompares(ContainerFile& file, const std::vector<Wanted>& wanted) : buffers_(1) {
  if (wanted.empty()) return;
  std::uint32_t entries = 0;
  for (const Wanted& w : wanted) entries = std::max(entries, w.entry->index + 1);
  outcomes_.resize(entries);
  for (const Wanted& w : wanted) outcomes_[w.entry->index].path = w.path;
  std::atomic<std::size_t> next{0};
  // Raises nothing: what a compare raises is kept for its entry.
  const auto work = [&](CompareBuffers& buffers) noexcept {
    for (std::size_t i = next++; i < wanted.size(); i = next++) {
      const ScannedEntry& e = *wanted[i].entry;
      Outcome& out = outcomes_[e.index];
      std::optional<FileStream> source;
      try {
        source.emplace(FileStream::Open(out.path, OpenMode::kReadOnly));
        if (source->Size() != e.loc.data_size) continue;  // the plan finds that out itself
      } catch (...) {
        continue;  // left to the plan, which says so in its own words
      }
      try {
        out.same = SameAsRun(file, e, *source, buffers, true);
      } catch (...) {
        out.failure = std::current_exception();  // raised where the plan comes to the entry
      }
      out.compared = true;
    }
  };
  if (wanted.size() > 1) {
    buffers_.reserve(2);
    buffers_.emplace_back();
    std::thread helper;
    try {
      helper = std::thread(work, std::ref(buffers_[1]));
    } catch (const std::system_error&) {
      // No thread to be had: this one compares them all.
    }
    work(buffers_[0]);
    if (helper.joinable()) helper.join();
  } else {
    work(buffers_[0]);
  }
}

bool DataCompares::RunChecked(const ScannedEntry& e) const {
  return e.index < outcomes_.size() && outcomes_[e.index].compared && !outcomes_[e.index].failure;
}

std::optional<bool> DataCompares::Result(const ScannedEntry& e, const std::string& path) const {
  if (e.index >= outcomes_.size()) return std::nullopt;
  const Outcome& out = outcomes_[e.index];
  if (!out.compared || out.path != path) return std::nullopt;
  if (out.failure) std::rethrow_exception(out.failure);
  return out.same;
}

}  // namespace omf::container
