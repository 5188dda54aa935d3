// What a run did with each of its inputs, kept for the JSON document of
// `omf extract --json` and `omf replay --json`. Every report is also
// passed on to the run's own reporter, which draws the progress line and
// says warnings on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/processing_run.h"
#include "cli/json_writer.h"

namespace omf::cli {

// One entry as a replay reported it: "index", "id", "type", "action"
// (without `with_action`: a classification that did nothing), "status"
// (the key), "words", "size", "new_size", and "file" where the plan names
// one.
void WriteItemReport(JsonWriter& json, const container::ItemReport& report, bool with_action = true);

class RunRecord final : public app::RunListener {
 public:
  enum class Kind { kExtraction, kReplay };
  // `inputs`: the run's inputs, in order, as the run resolves them.
  RunRecord(Kind kind, const std::vector<std::string>& inputs, app::RunListener& next);

  // After the run: `error` ended it, or the stop request did
  // (`interrupted`). `in_input`: the error is that of the input being
  // processed (a manifest being replayed, the first container without an
  // outcome); otherwise it is given to the container it names, if any (one
  // that could not be opened before the run began).
  void Ended(const std::string& error, bool interrupted, bool in_input);

  // Appends "containers" (extraction) or "manifests" (replay), each input
  // with its outcome.
  void Write(JsonWriter& json) const;

  void InputStarted(std::size_t index, std::size_t count, const std::string& path) override;
  void InputDone(std::size_t index) override;
  void InputFailed(const std::string& path, const std::string& message) override;
  void Advanced(std::uint64_t steps, std::uint64_t files, std::uint64_t bytes) override;
  void ContainerExtracted(const std::string& path, const std::vector<container::ExtractedEntry>& entries) override;
  void Notice(const std::string& text) override;
  // The interpreter's.
  void SetCurrentMessage(const std::string& text) override { next_.SetCurrentMessage(text); }
  void SetTotalPosition(int percent) override { next_.SetTotalPosition(percent); }
  void LineDone() override { next_.LineDone(); }
  void SourceStarted(const std::string& path, manifest::ManifestFormat route) override;
  void SourceDone(const std::string& path, const std::string& summary) override;
  bool StopRequested() override { return next_.StopRequested(); }
  void ItemsAhead(std::uint64_t entries) override { next_.ItemsAhead(entries); }
  void Item(const container::ItemReport& report) override;
  void Warning(const std::string& message) override;
  // Extraction's.
  void Checking(std::uint64_t done, std::uint64_t total) override { next_.Checking(done, total); }
  void ExtractionStarted(std::uint64_t entries, std::uint64_t data_bytes) override {
    next_.ExtractionStarted(entries, data_bytes);
  }
  void ItemCopying(std::uint64_t done, std::uint64_t total) override { next_.ItemCopying(done, total); }
  void ItemWritten(const std::string& path, std::uint64_t bytes) override { next_.ItemWritten(path, bytes); }
  void EntryDone() override { next_.EntryDone(); }

 private:
  enum class State { kNotRun, kRunning, kDone, kFailed, kInterrupted };

  // A container a manifest names, as its replay went.
  struct Source {
    std::string path;
    manifest::ManifestFormat route = manifest::kFormatInPlace;
    bool done = false;
    std::string error;
    std::string summary;
    std::vector<std::string> warnings;
    std::vector<container::ItemReport> entries;
  };

  struct Input {
    std::string path;
    State state = State::kNotRun;
    std::string error;
    std::vector<std::string> warnings;                 // replay: not about one container
    std::vector<container::ExtractedEntry> extracted;  // extraction
    std::vector<Source> sources;                       // replay
  };

  // The first input with `path` (any path when empty) in `state`, or null.
  Input* Find(State state, const std::string& path = {});
  // The source whose replay has begun and not ended, or null.
  Source* OpenSource();

  void WriteExtracted(JsonWriter& json, const Input& input) const;
  void WriteReplayed(JsonWriter& json, const Input& input) const;

  Kind kind_;
  app::RunListener& next_;
  std::vector<Input> inputs_;
  Input* running_ = nullptr;  // replay: the manifest being replayed
};

}  // namespace omf::cli
