/*
 * Classifies a log file by replaying it as a dry run and collecting what each container's entries
 * would do. Collector sits between the interpreter and an optional progress host. It opens a
 * ContainerStatus at each SourceStarted and fills it with items, warnings and notices until
 * SourceDone, while passing progress calls on. ClassifyManifest records every error except an
 * interrupt as text, on the container in progress or on the whole log. The remaining functions
 * count and summarize the results.
 */
#include "app/manifest_status.h"

#include <algorithm>

#include "manifest/directive.h"
#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace omf::app {
namespace {

using container::EntryStatus;

// Collects what the interpreter reports, container by container, and
// passes the progress on.
class Collector final : public manifest::InterpreterHost {
 public:
  Collector(ManifestStatus& status, manifest::InterpreterHost* progress) : status_(status), progress_(progress) {}

  void SetCurrentMessage(const std::string& text) override {
    if (progress_) progress_->SetCurrentMessage(text);
  }
  void SetTotalPosition(int percent) override {
    if (progress_) progress_->SetTotalPosition(percent);
  }
  void LineDone() override {
    if (progress_) progress_->LineDone();
  }
  // Without a progress host, no stop is ever requested.
  bool StopRequested() override { return progress_ != nullptr && progress_->StopRequested(); }
  void SourceStarted(const std::string& path, manifest::ManifestFormat route) override {
    ContainerStatus& c = status_.containers.emplace_back();
    c.path = path;
    c.route = route;
    if (progress_) progress_->SourceStarted(path, route);
  }
  void SourceDone(const std::string& path, const std::string& summary) override {
    if (ContainerStatus* c = Current()) {
      c->summary = summary;
      c->done = true;
    }
    if (progress_) progress_->SourceDone(path, summary);
  }
  void ItemsAhead(std::uint64_t entries) override {
    if (ContainerStatus* c = Current()) c->entries.reserve(entries);
    if (progress_) progress_->ItemsAhead(entries);
  }
  void Item(const container::ItemReport& report) override {
    if (ContainerStatus* c = Current()) c->entries.push_back(report);
    if (progress_) progress_->Item(report);
  }
  // Warnings are kept rather than forwarded; one that arrives outside a container goes to the
  // log's own list.
  void Warning(const std::string& message) override {
    if (ContainerStatus* c = Current()) {
      c->warnings.push_back(message);
    } else {
      status_.warnings.push_back(message);
    }
  }
  // A notice inside a container stays with that container, and one outside any container is
  // forwarded instead.
  void Notice(const std::string& text) override {
    if (ContainerStatus* c = Current()) {
      c->notices.push_back(text);
    } else if (progress_) {
      progress_->Notice(text);
    }
  }

  // The container being classified: started and not yet done.
  ContainerStatus* Current() {
    // After SourceDone the last container is done, so reports that arrive between containers have
    // no current container.
    if (status_.containers.empty() || status_.containers.back().done) return nullptr;
    return &status_.containers.back();
  }

 private:
  ManifestStatus& status_;
  manifest::InterpreterHost* progress_;
};

}  // namespace

std::uint64_t ContainerStatus::Count(EntryStatus status) const {
  return static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [status](const auto& e) { return e.status == status; }));
}

std::uint64_t ContainerStatus::PassedOver() const {
  return static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const auto& e) { return container::PassedOverEdit(e.status); }));
}

// Any error or warning at either level, or any passed-over entry, makes this false. A status with
// no containers and no error gives true.
bool ManifestStatus::AllGoesBack() const {
  if (!error.empty() || !warnings.empty()) return false;
  return std::all_of(containers.begin(), containers.end(), [](const ContainerStatus& c) {
    return c.error.empty() && c.warnings.empty() && c.PassedOver() == 0;
  });
}

ManifestStatus ClassifyManifest(const std::string& path, const std::string& output_folder,
                                const InterruptFlag* interrupt, manifest::InterpreterHost* progress) {
  ManifestStatus status;
  status.manifest = path;
  Collector collector(status, progress);
  manifest::InterpreterState state;
  container::ReplaySession session;
  container::ReplayOptions options;
  options.dry_run = true;
  options.classify = true;
  options.interrupt = interrupt;
  options.session = &session;
  try {
    // Only `stopped` is taken from the result; the entries arrive through the collector.
    status.stopped = manifest::InterpretManifest(path, output_folder, state, collector, options).stopped;
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& e) {
    if (ContainerStatus* c = collector.Current()) {
      c->error = e.what();
    } else {
      status.error = e.what();
    }
  }
  return status;
}

std::vector<std::string> ManifestContainers(const std::string& path, const std::string& output_folder) {
  LineList lines;
  lines.LoadFromFile(path);
  std::vector<std::string> containers;
  for (const std::string& line : lines.Lines()) {
    // Each source line's argument is resolved against the output folder. A duplicate container is
    // dropped, so the first occurrences keep their order. Loading the log file can raise.
    if (manifest::DirectiveOf(line) != manifest::Directive::kSource) continue;
    const std::string container =
        ResolveAgainst(output_folder, std::string(manifest::ArgumentOf(line, manifest::Directive::kSource)));
    if (std::find(containers.begin(), containers.end(), container) == containers.end()) containers.push_back(container);
  }
  return containers;
}

std::string StatusSummary(const ContainerStatus& status) {
  static constexpr EntryStatus kOrder[] = {
      EntryStatus::kInPlace,     EntryStatus::kInRebuild, EntryStatus::kTooLong, EntryStatus::kPlainNeedsRebuild,
      EntryStatus::kFileMissing, EntryStatus::kUnchanged, EntryStatus::kKept,    EntryStatus::kNoData,
  };
  std::string text;
  for (const EntryStatus s : kOrder) {
    const std::uint64_t n = status.Count(s);
    if (n == 0) continue;
    if (!text.empty()) text += "; ";
    std::string words = container::StatusWords(s);
    // For any count other than one, the first "goes " in the words becomes "go ", which replaces
    // five characters.
    if (const auto goes = words.find("goes "); n != 1 && goes != std::string::npos) words.replace(goes, 5, "go ");
    text += std::to_string(n) + " " + words;
  }
  // Counts follow kOrder and are joined by "; ", with zeros skipped; when none are left, the text
  // is "no entries".
  return text.empty() ? "no entries" : text;
}

}  // namespace omf::app
