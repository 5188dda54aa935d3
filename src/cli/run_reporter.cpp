/*
 * Turns run callbacks into terminal output: a progress line redrawn in place on stderr, messages
 * on stderr, and item lines on stdout through `out_`. Input and source callbacks reset the
 * counters that the line shows, and EntryDone and Item advance them. Redraws happen at most every
 * 100 ms unless forced. Every other output first calls Clear, which erases a drawn line so the
 * text does not mix with it; Draw sets `drawn_` and Clear resets it.
 */
#include "cli/run_reporter.h"

#include <cstdio>

#include "cli/messages.h"
#include "container/item_id_hex.h"
#include "platform/paths.h"

namespace omf::cli {
namespace {

std::string Mebibytes(std::uint64_t bytes) {
  char buf[32];
  // Divides by 1,048,576 with one decimal: 5,242,880 bytes gives "5.0 MiB".
  std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

// "scene.omf: entry 0 (id 0001, type 25): replaced, 4000 bytes (was 5000), /out/0001.dat";
// "unchanged" instead of "replaced" where the file held the item's bytes already.
std::string ItemLine(const std::string& source, const container::ItemReport& r) {
  std::string line = source + ": entry " + std::to_string(r.index) + " (id " + container::ItemIdHex(r.item_id) +
                     ", type " + std::to_string(r.item_type) +
                     "): " + (r.unchanged ? "unchanged" : container::ActionName(r.action));
  // A passed-over item shows no sizes.
  if (r.action != container::ItemAction::kPassedOver) {
    line += ", " + std::to_string(r.new_size) + " bytes (was " + std::to_string(r.old_size) + ")";
  }
  if (!r.file.empty()) line += ", " + r.file;
  return line;
}

}  // namespace

std::string StatusLine(const std::string& container, const container::ItemReport& r) {
  std::string line = container + ": entry " + std::to_string(r.index) + " (id " + container::ItemIdHex(r.item_id) +
                     ", type " + std::to_string(r.item_type) + "): " + container::StatusWords(r.status);
  // A too-long entry compares its new size with the item's; statuses that go back add "(was ...)";
  // any other status shows its words alone.
  if (r.status == container::EntryStatus::kTooLong) {
    line += ", " + std::to_string(r.new_size) + " bytes, the item has " + std::to_string(r.old_size);
  } else if (container::GoesBack(r.status)) {
    line += ", " + std::to_string(r.new_size) + " bytes (was " + std::to_string(r.old_size) + ")";
  }
  if (!r.file.empty()) line += ", " + r.file;
  return line;
}

void RunReporter::InputStarted(std::size_t index, std::size_t count, const std::string& path) {
  index_ = index;
  count_ = count;
  name_ = FileNamePart(path);
  source_.clear();
  // Clearing `source_` makes Draw use the extraction layout until a source starts.
  entries_ = entries_done_ = bytes_total_ = bytes_done_ = 0;
  Draw(true);
}

void RunReporter::InputFailed(const std::string&, const std::string& message) {
  Clear();
  Say(message);
}

void RunReporter::ExtractionStarted(std::uint64_t entries, std::uint64_t data_bytes) {
  entries_ = entries;
  bytes_total_ = data_bytes;
  Draw(true);
}

void RunReporter::ItemWritten(const std::string& path, std::uint64_t bytes) {
  bytes_done_ += bytes;
  if (chatter_ == Chatter::kVerbose) Print("Wrote " + path + ", " + std::to_string(bytes) + " bytes");
}

void RunReporter::EntryDone() {
  ++entries_done_;
  // Forced at the last entry so the final count shows despite the 100 ms limit: with `entries_` at
  // 10, the tenth EntryDone always draws.
  Draw(entries_done_ == entries_);
}

void RunReporter::SourceStarted(const std::string& path, manifest::ManifestFormat) {
  source_ = FileNamePart(path);
  // Replay counts items per source, starting again at each one.
  entries_done_ = 0;
  Draw(true);
}

void RunReporter::SourceDone(const std::string& path, const std::string& summary) {
  if (chatter_ == Chatter::kVerbose) Print(summary);
}

void RunReporter::Item(const container::ItemReport& r) {
  ++entries_done_;
  // Replaced items whose bytes changed, plus items taken from a file.
  const bool changed =
      (r.action == container::ItemAction::kReplaced && !r.unchanged) || r.action == container::ItemAction::kFromFile;
  // A dry run prints every item; otherwise only verbose runs print, and only changed items.
  if (report_items_) {
    Print(StatusLine(source_, r));  // a dry run: what the replay would do
  } else if (chatter_ == Chatter::kVerbose && changed) {
    Print(ItemLine(source_, r));
  }
  Draw(false);
}

void RunReporter::Warning(const std::string& message) {
  // Set for every warning, so Warned holds even when a lower layer did not count it.
  warned_ = true;
  Clear();
  Say(message);
}

// Notices are chatter: -q leaves them out. A warning never is one.
void RunReporter::Notice(const std::string& text) {
  if (chatter_ == Chatter::kQuiet) return;
  Clear();
  Say(text);
}

void RunReporter::Print(const std::string& line) {
  Clear();
  out_.Write(line + "\n");
}

void RunReporter::Draw(bool force) {
  // False when stderr is not a terminal or chatter is quiet, so nothing is drawn.
  if (!progress_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  if (source_.empty()) {
    // "\r\033[K" returns to the line's start and erases it; the input index is shown 1-based, as
    // in "[1/3]".
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s: items %llu/%llu, %s/%s", index_ + 1, count_, name_.c_str(),
                 static_cast<unsigned long long>(entries_done_), static_cast<unsigned long long>(entries_),
                 Mebibytes(bytes_done_).c_str(), Mebibytes(bytes_total_).c_str());
  } else {
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s: %s, items %llu", index_ + 1, count_, name_.c_str(), source_.c_str(),
                 static_cast<unsigned long long>(entries_done_));
  }
  std::fflush(stderr);
  drawn_ = true;
}

void RunReporter::Clear() {
  // Writes nothing unless a line was drawn, so Clear costs nothing without a progress line.
  if (drawn_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace omf::cli
