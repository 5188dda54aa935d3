// How `omf` reports a run: a progress line on a terminal's stderr,
// warnings, failures and notices on stderr ("omf: ..."), and on stdout the
// item report of a dry run and, when verbose, one line per file written or
// item replaced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/processing_run.h"
#include "platform/standard_output.h"

namespace omf::cli {

// How much a run says beyond warnings and errors, which are said at every
// level.
enum class Chatter {
  kQuiet,    // nothing more: no progress line, no notices
  kNormal,   // the progress line on a terminal, notices
  kVerbose,  // also a line on stdout per item file written or item replaced
};

// "scene.omf: entry 3 (id 0007, type 25): edited, goes back in place, 4000
// bytes (was 5000), /out/0003.dat": what a replay does or would do with an
// entry, in the words of `omf status` and dry runs.
std::string StatusLine(const std::string& container, const container::ItemReport& report);

class RunReporter : public app::RunListener {
 public:
  // `terminal`: stderr is a terminal, so the progress line can be drawn.
  // `report_items`: print one line per item replayed (dry run).
  RunReporter(StandardOutput& out, Chatter chatter, bool terminal, bool report_items)
      : out_(out), chatter_(chatter), progress_(terminal && chatter != Chatter::kQuiet), report_items_(report_items) {}
  ~RunReporter() override { Clear(); }

  void InputStarted(std::size_t index, std::size_t count, const std::string& path) override;
  void InputFailed(const std::string& path, const std::string& message) override;
  void ExtractionStarted(std::uint64_t entries, std::uint64_t data_bytes) override;
  void ItemWritten(const std::string& path, std::uint64_t bytes) override;
  void EntryDone() override;
  void SourceStarted(const std::string& path, manifest::ManifestFormat route) override;
  void SourceDone(const std::string& path, const std::string& summary) override;
  void Item(const container::ItemReport& report) override;
  void Warning(const std::string& message) override;
  void Notice(const std::string& text) override;

  // Erases the progress line so that following output starts clean.
  void Clear();

  // Whether a warning was said: the run then ends with status 3, whether
  // or not a lower layer counted it.
  bool Warned() const { return warned_; }

 private:
  void Draw(bool force);
  // A line on stdout, below the progress line.
  void Print(const std::string& line);

  StandardOutput& out_;
  Chatter chatter_;
  bool progress_;
  bool report_items_;
  bool drawn_ = false;
  bool warned_ = false;
  std::size_t index_ = 0, count_ = 0;
  std::string name_;
  std::string source_;
  std::uint64_t entries_ = 0, entries_done_ = 0;
  std::uint64_t bytes_total_ = 0, bytes_done_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace omf::cli
