// `omf list` and `omf check`: what containers hold, and whether they can
// be read completely. Neither writes anything but a rollback of an
// unfinished replay (container/journal.h).
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/item_hashes.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "cli/output_status.h"
#include "container/container_file.h"
#include "container/item_id_hex.h"
#include "container/item_naming.h"
#include "container/item_road.h"
#include "container/journal.h"
#include "container/verify.h"
#include "manifest/item_lines.h"
#include "platform/error.h"

namespace omf::cli {
namespace {

// Sizes as `ls -h` gives them: bytes below 1024, else K, M, G, T (powers
// of 1024), rounded up, with one decimal below 10.
std::string HumanSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes);
  static constexpr char kUnits[] = "KMGTPE";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  for (value /= 1024; value >= 1024 && unit + 1 < sizeof kUnits - 1; ++unit) value /= 1024;
  char buf[32];
  const double tenths = std::ceil(value * 10) / 10;
  if (tenths < 10) {
    std::snprintf(buf, sizeof buf, "%.1f%c", tenths, kUnits[unit]);
  } else if (std::ceil(value) < 1024 || unit + 2 == sizeof kUnits) {
    std::snprintf(buf, sizeof buf, "%.0f%c", std::ceil(value), kUnits[unit]);
  } else {
    std::snprintf(buf, sizeof buf, "1.0%c", kUnits[unit + 1]);  // rounded up into the next unit
  }
  return buf;
}

struct Listing {
  container::ContainerScan scan;
  std::vector<std::string> names;  // item file names, "" for none
  // With --sha256: one per entry, none for an entry without data.
  std::vector<std::optional<Sha256::Digest>> digests;
};

// Reads the records of `path` (no data chain is followed, unless the
// items are hashed) and names the item files as an extraction of the
// listed containers, in this order, would.
Listing ReadListing(const std::string& path, container::ItemNaming& naming, bool hashes,
                    const InterruptFlag* interrupt) {
  auto file = container::ContainerFile::Open(path, OpenMode::kReadShared, {Say, interrupt});
  Listing listing{container::ScanContainer(file, {.walk_data = false}), {}, {}};
  listing.names = container::NameItemFiles(listing.scan, file.Stream().Identity(), naming);
  if (hashes) listing.digests = app::HashEntries(file, listing.scan);
  return listing;
}

std::string DigestText(const Listing& listing, std::size_t i) {
  const auto& d = listing.digests[i];
  return d ? Sha256Hex(*d) : "-";
}

void AppendJson(std::string& out, const std::string& path, const Listing& listing) {
  for (std::size_t i = 0; i < listing.scan.entries.size(); ++i) {
    const auto& e = listing.scan.entries[i];
    // The file column holds the line extraction writes for the entry.
    const bool has_data = e.loc.kind != container::ItemKind::kNoData;
    JsonWriter row;
    row.BeginObject()
        .PathField("container", path)
        .Field("index", e.index)
        .Field("id", e.entry.item_id)
        .Field("id_hex", container::ItemIdHex(e.entry.item_id))
        .Field("type", e.loc.type)
        .Field("kind", container::KindName(e.loc.kind));
    if (has_data) {
      row.Field("size", e.loc.data_size).PathField("file", listing.names[i]);
      if (!listing.digests.empty()) row.Field("sha256", DigestText(listing, i));
    } else {
      row.Key("size").Null().Key("file").Null();
      if (!listing.digests.empty()) row.Key("sha256").Null();
    }
    out += out.size() > 1 ? ",\n" : "";
    out += row.EndObject().Text();
  }
}

// With a digest, it stands just before the file name, as in sha256sum's
// lines.
std::string TextRow(const std::string& index, const std::string& id, const std::string& type, const std::string& kind,
                    const std::string& size, const std::string* digest, const std::string& file) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%6s  %8s  %5s  %-8s  %12s  ", index.c_str(), id.c_str(), type.c_str(), kind.c_str(),
                size.c_str());
  std::string row = buf;
  if (digest) {
    char column[80];
    std::snprintf(column, sizeof column, "%-64s  ", digest->c_str());
    row += column;
  }
  return row + file + "\n";
}

std::string Text(const Listing& listing, bool human) {
  const auto size_text = [human](std::uint64_t n) { return human ? HumanSize(n) : std::to_string(n); };
  const bool hashes = !listing.digests.empty();
  const std::string sha256_head = "sha256";
  std::string out = TextRow("index", "id", "type", "kind", "size", hashes ? &sha256_head : nullptr, "file");
  for (std::size_t i = 0; i < listing.scan.entries.size(); ++i) {
    const auto& e = listing.scan.entries[i];
    // The file column holds the line extraction writes for the entry.
    const bool has_data = e.loc.kind != container::ItemKind::kNoData;
    const std::string digest = hashes ? DigestText(listing, i) : std::string();
    out += TextRow(std::to_string(e.index), container::ItemIdHex(e.entry.item_id), std::to_string(e.loc.type),
                   container::KindName(e.loc.kind), has_data ? size_text(e.loc.data_size) : "-",
                   hashes ? &digest : nullptr, has_data ? listing.names[i] : std::string(manifest::kNullLine));
  }
  out += std::to_string(listing.scan.entries.size()) + " entries, " + std::to_string(listing.scan.data_items) +
         " items with data, " + size_text(listing.scan.data_bytes) + " bytes\n";
  return out;
}

}  // namespace

int RunList(const ListArgs& args, StandardOutput& out, StopSignals* stop) {
  // The JSON form is written whole at the end: the rows of every container
  // that could be read, the others said on stderr.
  const bool several = args.containers.size() > 1;
  container::ItemNaming naming;
  std::string json = "[";
  int status = kExitDone;
  for (std::size_t c = 0; c < args.containers.size(); ++c) {
    const std::string& path = args.containers[c];
    try {
      const Listing listing = ReadListing(path, naming, args.sha256, stop ? &stop->interrupt : nullptr);
      if (args.json) {
        AppendJson(json, path, listing);
      } else {
        std::string block;
        if (c > 0) block += '\n';
        if (several) block.append(path).append(":\n");
        out.Write(block.append(Text(listing, args.human_readable)));
      }
    } catch (const Interrupted&) {
      out.Flush();
      Say("Stopped while listing " + path);
      if (args.json) out.Write(json + "]\n");  // the rows so far, a whole array
      return FinishOutput(out, InterruptedStatus(stop));
    } catch (const Error& e) {
      out.Flush();
      Say(e.what());
      status = kExitError;
    }
  }
  if (args.json) out.Write(json + "]\n");
  return FinishOutput(out, status);
}

int RunCheck(const CheckArgs& args, StandardOutput& out, StopSignals* stop) {
  int status = kExitDone;
  JsonWriter json;
  json.BeginObject().Field("command", "check").Key("containers").BeginArray();
  bool interrupted = false;
  for (const std::string& path : args.containers) {
    try {
      auto file = container::ContainerFile::Open(path, OpenMode::kReadShared, {Say, stop ? &stop->interrupt : nullptr});
      const auto s = container::VerifyContainer(file, /*include_aux=*/true);
      if (args.json) {
        json.BeginObject()
            .PathField("path", path)
            .Field("ok", true)
            .Key("error")
            .Null()
            .Field("block_size", std::uint64_t{file.BlockSize()})
            .Field("blocks", std::uint64_t{file.BlockCount()})
            .Field("entries", std::uint64_t{s.entries})
            .Field("items", std::uint64_t{s.data_items})
            .Field("data_bytes", std::uint64_t{s.data_bytes})
            .EndObject();
        continue;
      }
      out.Write(path + ": OK, block size " + std::to_string(file.BlockSize()) + ", " +
                std::to_string(file.BlockCount()) + " blocks, " + std::to_string(s.entries) + " entries, " +
                std::to_string(s.data_items) + " items with data, " + std::to_string(s.data_bytes) + " data bytes\n");
    } catch (const Interrupted&) {
      out.Flush();
      Say("Stopped while checking " + path);
      status = InterruptedStatus(stop);
      interrupted = true;
      break;
    } catch (const Error& e) {
      out.Flush();
      Say(e.what());
      status = kExitError;
      if (args.json) json.BeginObject().PathField("path", path).Field("ok", false).Field("error", e.what()).EndObject();
    }
  }
  if (args.json) {
    json.EndArray().Field("interrupted", interrupted);
    WriteDocument(json, status, out);
  }
  return FinishOutput(out, status);
}

}  // namespace omf::cli
