/*
 * Records how each input of an extraction or replay run ended and what it produced, then writes
 * that into the run's JSON document. RunRecord sits between the run and another listener: each
 * callback first updates the record, then passes the same call on to `next_`. Extraction inputs
 * are matched by path as their ContainerExtracted outcomes arrive. Replay inputs follow the
 * InputStarted and InputDone indexes, with `running_` on the manifest in progress and the last
 * unfinished Source of it collecting items and warnings. Ended belongs after the run's last
 * callback and before Write, which emits one object per input and then the totals.
 */
#include "cli/run_record.h"

#include <utility>

#include "container/item_id_hex.h"

namespace omf::cli {
namespace {

// A value outside the four listed outcomes falls through the switch and gives an empty string.
const char* OutcomeKey(container::EntryOutcome outcome) {
  switch (outcome) {
    case container::EntryOutcome::kWritten:
      return "written";
    case container::EntryOutcome::kShared:
      return "shared";
    case container::EntryOutcome::kNoData:
      return "no_data";
    case container::EntryOutcome::kLeftOut:
      return "left_out";
  }
  return "";
}

// An item's action in documents; "unchanged" where the file held the
// item's bytes already.
const char* ActionKey(const container::ItemReport& r) {
  // Checked before the action, so an item whose bytes were already in the file reads "unchanged"
  // whatever its action is.
  if (r.unchanged) return "unchanged";
  switch (r.action) {
    case container::ItemAction::kReplaced:
      return "replaced";
    case container::ItemAction::kKept:
      return "kept";
    case container::ItemAction::kRefused:
      return "refused";
    case container::ItemAction::kPassedOver:
      return "passed_over";
    case container::ItemAction::kFromFile:
      return "from_file";
  }
  return "";
}

// The first true flag wins, in the order done, failed, interrupted, and none gives "not_run"; a
// source that is not done but holds an error inside an interrupted manifest therefore reads
// "failed".
const char* StateKey(bool done, bool failed, bool interrupted) {
  return done ? "done" : failed ? "failed" : interrupted ? "interrupted" : "not_run";
}

// Every format other than kFormatRebuild, including the kFormatInPlace default of a Source, reads
// "in place".
const char* RouteName(manifest::ManifestFormat route) {
  return route == manifest::kFormatRebuild ? "rebuild" : "in place";
}

void WriteStrings(JsonWriter& json, const char* key, const std::vector<std::string>& texts) {
  json.Key(key).BeginArray();
  for (const auto& t : texts) json.String(t);
  json.EndArray();
}

// "counts": entries by status, as `omf status` gives them.
void WriteCounts(JsonWriter& json, const std::uint64_t* counts) {
  // `counts` must hold one element for each status value from 0 through kKept inclusive, since the
  // loop indexes it by each value and keys it by StatusKey.
  json.Key("counts").BeginObject();
  for (int s = 0; s <= static_cast<int>(container::EntryStatus::kKept); ++s) {
    json.Field(container::StatusKey(static_cast<container::EntryStatus>(s)), counts[s]);
  }
  json.EndObject();
}

// An empty error is written as JSON null, not as an empty string.
void WriteError(JsonWriter& json, const std::string& error) {
  json.Key("error");
  if (error.empty()) {
    json.Null();
  } else {
    json.String(error);
  }
}

}  // namespace

// "size" is the old size and "new_size" the new one; "action" appears only with `with_action`, and
// "file" only when the report names one.
void WriteItemReport(JsonWriter& json, const container::ItemReport& r, bool with_action) {
  json.BeginObject().Field("index", r.index).Field("id", container::ItemIdHex(r.item_id)).Field("type", r.item_type);
  if (with_action) json.Field("action", ActionKey(r));
  json.Field("status", container::StatusKey(r.status))
      .Field("words", container::StatusWords(r.status))
      .Field("size", r.old_size)
      .Field("new_size", r.new_size);
  if (!r.file.empty()) json.PathField("file", r.file);
  json.EndObject();
}

// Inputs start in kNotRun, in the given order; replay matches them by the run's input index, so
// this order has to be the run's own.
RunRecord::RunRecord(Kind kind, const std::vector<std::string>& inputs, app::RunListener& next)
    : kind_(kind), next_(next) {
  for (const auto& path : inputs) {
    Input input;
    input.path = path;
    inputs_.push_back(std::move(input));
  }
}

// Linear scan where the first match wins: with a duplicated path, the earlier input still in
// `state` is taken first, and the later one on the next match.
RunRecord::Input* RunRecord::Find(State state, const std::string& path) {
  for (auto& input : inputs_) {
    if (input.state == state && (path.empty() || input.path == path)) return &input;
  }
  return nullptr;
}

RunRecord::Source* RunRecord::OpenSource() {
  // Only the last source of the running manifest can be open, because SourceStarted appends and
  // SourceDone closes the back one; no running manifest, no source yet, or a closed last source
  // all give null.
  if (running_ == nullptr || running_->sources.empty() || running_->sources.back().done) return nullptr;
  return &running_->sources.back();
}

void RunRecord::InputStarted(std::size_t index, std::size_t count, const std::string& path) {
  // Extraction tells its inputs' ends by their outcomes, which come in
  // input order whatever the number of workers.
  if (kind_ == Kind::kReplay && index < inputs_.size()) {
    // An index outside the recorded inputs leaves the record untouched; the call still reaches
    // `next_`.
    running_ = &inputs_[index];
    running_->state = State::kRunning;
  }
  next_.InputStarted(index, count, path);
}

void RunRecord::InputDone(std::size_t index) {
  // Only a manifest still running is marked done, so a failure or interruption recorded earlier
  // for it stays.
  if (kind_ == Kind::kReplay && index < inputs_.size() && inputs_[index].state == State::kRunning) {
    inputs_[index].state = State::kDone;
    running_ = nullptr;
  }
  next_.InputDone(index);
}

void RunRecord::InputFailed(const std::string& path, const std::string& message) {
  // Replay fails the manifest in progress; extraction never sets `running_`, so it takes the first
  // not-run input with this path.
  Input* input = kind_ == Kind::kReplay ? running_ : Find(State::kNotRun, path);
  if (input != nullptr) {
    input->state = State::kFailed;
    input->error = message;
  }
  // Cleared even when no input matched, so sources and warnings that follow are not recorded until
  // the next InputStarted.
  if (kind_ == Kind::kReplay) running_ = nullptr;
  next_.InputFailed(path, message);
}

void RunRecord::Advanced(std::uint64_t steps, std::uint64_t files, std::uint64_t bytes) {
  next_.Advanced(steps, files, bytes);
}

void RunRecord::ContainerExtracted(const std::string& path, const std::vector<container::ExtractedEntry>& entries) {
  // Marks an extraction input done by path when its outcome arrives; a path matching no not-run
  // input records nothing but is still passed on.
  if (Input* input = Find(State::kNotRun, path)) {
    input->state = State::kDone;
    input->extracted = entries;
  }
  next_.ContainerExtracted(path, entries);
}

void RunRecord::Notice(const std::string& text) { next_.Notice(text); }

void RunRecord::SourceStarted(const std::string& path, manifest::ManifestFormat route) {
  // A source reported while no manifest is running is not recorded.
  if (running_ != nullptr) {
    Source source;
    source.path = path;
    source.route = route;
    running_->sources.push_back(std::move(source));
  }
  next_.SourceStarted(path, route);
}

void RunRecord::SourceDone(const std::string& path, const std::string& summary) {
  if (Source* source = OpenSource()) {
    source->done = true;
    source->summary = summary;
  }
  next_.SourceDone(path, summary);
}

void RunRecord::Item(const container::ItemReport& report) {
  // Items with no open source are passed on without being recorded.
  if (Source* source = OpenSource()) source->entries.push_back(report);
  next_.Item(report);
}

void RunRecord::Warning(const std::string& message) {
  // A warning goes to the open source, else to the running manifest, else only to `next_`.
  if (Source* source = OpenSource()) {
    source->warnings.push_back(message);
  } else if (running_ != nullptr) {
    running_->warnings.push_back(message);
  }
  next_.Warning(message);
}

void RunRecord::Ended(const std::string& error, bool interrupted, bool in_input) {
  // A clean end changes nothing: inputs never reached keep kNotRun and write "not_run".
  if (error.empty() && !interrupted) return;
  Input* input = nullptr;
  if (kind_ == Kind::kReplay) {
    input = running_;
  } else if (interrupted || in_input) {
    // The first input without an outcome is the one being extracted, since outcomes arrive in
    // input order.
    input = Find(State::kNotRun);
  } else {
    // "Cannot open file <path>: <reason>"
    for (auto& candidate : inputs_) {
      if (candidate.state != State::kNotRun) continue;
      // Only the first occurrence of each candidate's path in the message is checked.
      const std::size_t at = error.find(candidate.path);
      const std::size_t end = at + candidate.path.size();
      // The path must end the message or be followed by ':', so "/d/a.omf" does not match in
      // "Cannot open file /d/a.omf.bak: ..."; with "Cannot open file /d/a.omf: No such file", `at`
      // is 17, `end` is 25 and error[25] is ':', a match.
      if (at != std::string::npos && (end == error.size() || error[end] == ':')) {
        input = &candidate;
        break;
      }
    }
  }
  if (input == nullptr) return;  // the error concerns no one input
  input->state = interrupted ? State::kInterrupted : State::kFailed;
  // An interrupted input keeps no message, so its "error" is written as null.
  input->error = interrupted ? std::string() : error;
  // An open source takes the error only on failure; an interrupted source gets its state from its
  // manifest's in WriteReplayed instead.
  if (Source* source = OpenSource(); source != nullptr && !interrupted) source->error = error;
  running_ = nullptr;
}

void RunRecord::Write(JsonWriter& json) const {
  // The array key follows the kind, and each element uses the matching writer.
  json.Key(kind_ == Kind::kExtraction ? "containers" : "manifests").BeginArray();
  for (const Input& input : inputs_) {
    if (kind_ == Kind::kExtraction) {
      WriteExtracted(json, input);
    } else {
      WriteReplayed(json, input);
    }
  }
  json.EndArray();
  // Interrupted and not-run inputs fall in neither count, so "done" plus "failed" can be less than
  // the number of inputs.
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  for (const Input& input : inputs_) {
    done += input.state == State::kDone ? 1 : 0;
    failed += input.state == State::kFailed ? 1 : 0;
  }
  json.Field("done", done).Field("failed", failed);
  if (kind_ == Kind::kExtraction) {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const Input& input : inputs_) {
      for (const auto& e : input.extracted) {
        // Only written entries count; shared, no-data and left-out entries add no files or bytes.
        if (e.outcome != container::EntryOutcome::kWritten) continue;
        ++files;
        bytes += e.bytes;
      }
    }
    json.Field("files", files).Field("bytes", bytes);
    return;
  }
  // Every entry replayed, by status.
  std::uint64_t counts[static_cast<int>(container::EntryStatus::kKept) + 1] = {};
  // Totals over every source of every manifest, in the same "counts" layout as each source's own.
  for (const Input& input : inputs_) {
    for (const Source& s : input.sources) {
      for (const auto& r : s.entries) ++counts[static_cast<int>(r.status)];
    }
  }
  WriteCounts(json, counts);
}

void RunRecord::WriteExtracted(JsonWriter& json, const Input& input) const {
  // "ok" is true only in kDone; kRunning and kNotRun both read "not_run" here.
  json.BeginObject()
      .PathField("path", input.path)
      .Field("ok", input.state == State::kDone)
      .Field("state",
             StateKey(input.state == State::kDone, input.state == State::kFailed, input.state == State::kInterrupted));
  WriteError(json, input.error);
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  json.Key("entries").BeginArray();
  for (const container::ExtractedEntry& e : input.extracted) {
    json.BeginObject()
        .Field("index", e.index)
        .Field("id", container::ItemIdHex(e.item_id))
        .Field("type", e.item_type)
        .Field("outcome", OutcomeKey(e.outcome));
    json.Key("size");
    // "size" is a number only when the entry has a file path, while the totals below count by
    // outcome alone.
    if (!e.path.empty()) {
      json.Number(e.bytes);
    } else {
      json.Null();
    }
    json.PathOrNull("file", e.path).EndObject();
    if (e.outcome == container::EntryOutcome::kWritten) {
      ++files;
      bytes += e.bytes;
    }
  }
  json.EndArray().Field("files", files).Field("bytes", bytes).EndObject();
}

void RunRecord::WriteReplayed(JsonWriter& json, const Input& input) const {
  json.BeginObject()
      .PathField("manifest", input.path)
      .Field("ok", input.state == State::kDone)
      .Field("state",
             StateKey(input.state == State::kDone, input.state == State::kFailed, input.state == State::kInterrupted));
  WriteError(json, input.error);
  WriteStrings(json, "warnings", input.warnings);
  json.Key("containers").BeginArray();
  for (const Source& s : input.sources) {
    // A source reads "done" once closed, "failed" with an error, "interrupted" when its manifest
    // was interrupted, else "not_run".
    json.BeginObject()
        .PathField("path", s.path)
        .Field("route", RouteName(s.route))
        .Field("ok", s.done)
        .Field("state", StateKey(s.done, !s.error.empty(), input.state == State::kInterrupted));
    WriteError(json, s.error);
    json.Field("summary", s.summary);
    // Counts for this source alone, laid out as Write's totals.
    std::uint64_t counts[static_cast<int>(container::EntryStatus::kKept) + 1] = {};
    for (const auto& r : s.entries) ++counts[static_cast<int>(r.status)];
    WriteCounts(json, counts);
    WriteStrings(json, "warnings", s.warnings);
    json.Key("entries").BeginArray();
    for (const container::ItemReport& r : s.entries) {
      // Replayed items are written with their action.
      WriteItemReport(json, r);
    }
    json.EndArray().EndObject();
  }
  json.EndArray().EndObject();
}

}  // namespace omf::cli
