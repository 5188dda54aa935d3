// `omf diff`: two containers compared entry by entry.
#include <cstdint>
#include <string>

#include "app/container_diff.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "container/item_id_hex.h"
#include "platform/error.h"

namespace omf::cli {
namespace {

using app::DiffSide;
using app::DiffStatus;
using app::EntryDiff;

// Gives "5000 bytes" for a side with data and "no data" otherwise, so an empty item and a missing
// one read differently.
std::string SizeText(const DiffSide& s) { return s.has_data ? std::to_string(s.size) + " bytes" : "no data"; }

// "entry 3 (id 001A): data changed, 5000 bytes, first difference at byte
// 1234", with the digests after it when they were asked for.
std::string EntryLine(const EntryDiff& e) {
  std::string line = "entry " + std::to_string(e.index) + " (id " + container::ItemIdHex(e.item_id) +
                     "): " + app::DiffStatusWords(e.status) + ", ";
  // For added or removed entries only one side exists; for identical ones both do and side a
  // stands for both.
  const DiffSide* one = e.a ? &*e.a : &*e.b;  // the side there is, for one-sided entries
  switch (e.status) {
    case DiffStatus::kIdentical:
    case DiffStatus::kAdded:
    case DiffStatus::kRemoved:
      line += "type " + std::to_string(one->type) + ", " + SizeText(*one);
      break;
    case DiffStatus::kTypeChanged:
      line += "type " + std::to_string(e.a->type) + " -> " + std::to_string(e.b->type) + ", " + SizeText(*e.a) +
              " -> " + SizeText(*e.b);
      break;
    case DiffStatus::kDataChanged:
      // A size change reads "4000 -> 5000 bytes", with the unit only once, and then no first
      // difference is given.
      if (e.a->size != e.b->size) {
        line += std::to_string(e.a->size) + " -> " + SizeText(*e.b);
      } else {
        line += SizeText(*e.a);
        // Only equal-sized data is compared to a byte offset; without one the line ends at the
        // size.
        if (e.first_difference) line += ", first difference at byte " + std::to_string(*e.first_difference);
      }
      break;
  }
  const auto digest = [](const std::optional<DiffSide>& s) {
    return s && s->sha256 ? Sha256Hex(*s->sha256) : std::string("-");
  };
  // Digests are printed only when one was computed for either side; a side without one shows "-".
  const bool hashed = (e.a && e.a->sha256) || (e.b && e.b->sha256);
  if (hashed) {
    // Identical and one-sided entries have a single digest, so it is printed once rather than as
    // "x -> x" or "- -> x".
    if (e.status == DiffStatus::kIdentical || !e.a || !e.b) {
      line += ", sha256 " + digest(e.a ? e.a : e.b);
    } else {
      line += ", sha256 " + digest(e.a) + " -> " + digest(e.b);
    }
  }
  return line;
}

// "3 identical; 1 data changed; 1 added", the counts that are not 0.
std::string Summary(const app::ContainerDiff& diff) {
  const auto counts = diff.Counts();
  std::string text;
  // Statuses are walked in enum order, so the summary always lists them in that order whatever the
  // entry order was.
  for (int s = 0; s < app::kDiffStatusCount; ++s) {
    if (counts[s] == 0) continue;
    if (!text.empty()) text += "; ";
    text += std::to_string(counts[s]) + " " + app::DiffStatusWords(static_cast<DiffStatus>(s));
  }
  return text.empty() ? "no entries" : text;
}

// A side that was read has "ok": true and "error": null; otherwise the message is kept.
void SideJson(JsonWriter& json, const std::string& path, const std::string& error) {
  json.BeginObject().PathField("path", path).Field("ok", error.empty()).Key("error");
  if (error.empty()) {
    json.Null();
  } else {
    json.String(error);
  }
  json.EndObject();
}

void EntryJson(JsonWriter& json, const EntryDiff& e, bool hashes) {
  json.BeginObject().Field("index", e.index).Field("id", container::ItemIdHex(e.item_id));
  const auto type = [&](const char* key, const std::optional<DiffSide>& s) {
    json.Key(key);
    // A side that is absent gives null for its type; its size is also null when it exists but has
    // no data.
    s ? json.Number(s->type) : json.Null();
  };
  const auto size = [&](const char* key, const std::optional<DiffSide>& s) {
    json.Key(key);
    s && s->has_data ? json.Number(s->size) : json.Null();
  };
  type("a_type", e.a);
  type("b_type", e.b);
  size("a_size", e.a);
  size("b_size", e.b);
  json.Field("status", app::DiffStatusKey(e.status)).Key("first_difference");
  e.first_difference ? json.Number(*e.first_difference) : json.Null();
  if (hashes) {
    // Each pair points at the optional side so that an absent side and a side without a digest
    // both give null.
    for (const auto& [key, side] : {std::pair{"a_sha256", &e.a}, std::pair{"b_sha256", &e.b}}) {
      json.Key(key);
      *side && (*side)->sha256 ? json.String(Sha256Hex(*(*side)->sha256)) : json.Null();
    }
  }
  json.EndObject();
}

}  // namespace

int RunDiff(const DiffArgs& args, StandardOutput& out, StopSignals* stop) {
  app::DiffOptions options;
  options.hashes = args.sha256;
  // The comparison raises Interrupted once a stop is requested; without `stop` it runs to the end.
  options.interrupt = stop ? &stop->interrupt : nullptr;
  options.notice = [](const std::string& text) { Say(text); };
  app::ContainerDiff diff;
  try {
    diff = app::DiffContainers(args.a, args.b, options);
  } catch (const Interrupted&) {
    Say("Stopped while comparing " + args.a + " with " + args.b);
    // Nothing has been written to standard output yet, so an interrupted diff leaves it empty and
    // exits with 128 plus the signal.
    return FinishOutput(out, InterruptedStatus(stop));
  }
  // Failure outranks the comparison: an unreadable container gives 2 even if the entries read so
  // far matched.
  const int status = diff.Failed() ? kExitTrouble : diff.Identical() ? kExitSame : kExitDifferent;

  if (args.json) {
    JsonWriter json;
    json.BeginObject().Field("command", "diff").Key("a");
    SideJson(json, args.a, diff.a_error);
    json.Key("b");
    SideJson(json, args.b, diff.b_error);
    json.Key("error");
    diff.error.empty() ? json.Null() : json.String(diff.error);
    json.Key("entries").BeginArray();
    for (const EntryDiff& e : diff.entries) EntryJson(json, e, args.sha256);
    json.EndArray().Key("counts").BeginObject();
    const auto counts = diff.Counts();
    for (int s = 0; s < app::kDiffStatusCount; ++s) {
      // Unlike the text summary, every status gets a count here, zeros included, so the keys are
      // always the same.
      json.Field(app::DiffStatusKey(static_cast<DiffStatus>(s)), counts[s]);
    }
    json.EndObject().Field("exit", static_cast<std::uint64_t>(status)).EndObject();
    out.Write(json.Text() + "\n");
  } else {
    std::string text;
    for (const EntryDiff& e : diff.entries) {
      // Identical entries are shown only with --verbose; the summary still counts them.
      if (args.verbose || e.status != DiffStatus::kIdentical) text += EntryLine(e) + "\n";
    }
    // A failed comparison prints no summary, only the entry lines gathered before it and the
    // errors below.
    if (!diff.Failed()) text += args.a + " vs " + args.b + ": " + Summary(diff) + "\n";
    out.Write(text);
    for (const std::string* error : {&diff.error, &diff.a_error, &diff.b_error}) {
      if (!error->empty()) {
        // Flushing first keeps standard output text ahead of the error on stderr when both go to
        // one terminal.
        out.Flush();
        Say(*error);
      }
    }
  }
  // Standard output that cannot be written is trouble too, not a
  // difference.
  const int finished = FinishOutput(out, status);
  return finished == status ? status : kExitTrouble;
}

}  // namespace omf::cli
