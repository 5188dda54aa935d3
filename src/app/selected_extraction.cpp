/*
 * Extracts the chosen entries of one container into a folder and, unless told not to, writes a
 * result.log that lists them. The container is put in an InputFiles set so that result.log's path
 * can be checked against it. Item files are staged during extraction and committed afterwards.
 * Only then is the manifest built from the per-entry outcomes and saved as a whole.
 */
#include "app/selected_extraction.h"

#include "app/leftover_temps.h"
#include "app/processing_run.h"
#include "manifest/format_table.h"
#include "manifest/item_lines.h"
#include "manifest/line_list.h"
#include "platform/paths.h"
#include "platform/staged_files.h"

namespace omf::app {

SelectedExtraction ExtractSelected(const std::string& container_path, const std::string& folder,
                                   const std::vector<bool>& selected, const InterruptFlag* interrupt,
                                   container::ExtractObserver* observer, bool with_manifest) {
  InputFiles inputs;
  inputs.Add(container_path);
  const std::string result_log = JoinPath(folder, kResultLogName);
  // Both checks run before ClearLeftoverTemps and the extraction, so a refusal here leaves the
  // folder untouched.
  if (with_manifest) {
    CheckNamesForManifest(folder, {container_path});
    inputs.CheckOutput(result_log);
  }

  container::ExtractOptions options;
  options.interrupt = interrupt;
  options.inputs = &inputs;
  options.selected = &selected;
  StagedFiles staging;
  options.staging = &staging;
  ClearLeftoverTemps(folder, observer);
  SelectedExtraction done;
  done.result = container::ExtractItems(container_path, folder, options, observer, done.outcomes);
  // On the disk, and in place of the files of their names, before
  // result.log names them.
  staging.Commit(with_manifest);
  // For a drag the committed item files are the whole result, and no result.log is written.
  if (!with_manifest) return done;

  LineList manifest;
  manifest.Add(manifest::DirectiveLine(manifest::kTagFormat, manifest::FormatName(manifest::kFormatInPlace)));
  manifest.Add(manifest::DirectiveLine(manifest::kTagSource, container_path));
  manifest::AppendItemLines(manifest, done.outcomes);
  // Saved only after Commit, so result.log never names an item file that is not yet in place.
  manifest.SaveToFile(result_log);
  return done;
}

}  // namespace omf::app
