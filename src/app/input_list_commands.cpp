/*
 * Maps filter positions and extensions to input kinds, and carries out the list commands through
 * the window port, with state_.item_lines kept parallel to the list rows. Add and Drop each settle
 * on a filter position and pass the files to AddChosen. AddChosen drops files of another known
 * kind and loads a project list before anything changes. It clears the list on a change of kind or
 * for a project list, then appends the rows. Add, Remove, Clear all and Save list do nothing
 * during a run, while Drop only reports the files.
 */
#include "app/input_list_commands.h"

#include <algorithm>
#include <cctype>

#include "manifest/line_list.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace omf::app {

InputKind InputKindFor(int filter_position) {
  switch (filter_position) {
    case kFilterContainers:
      return InputKind::kContainers;
    case kFilterProjectLists:
      return InputKind::kProjectLists;
    case kFilterLogFiles:
      return InputKind::kManifests;
    default:
      return InputKind::kNone;
  }
}

// The last text serves position 0, when no file had a known extension.
const char* KindNoun(int filter_position) {
  switch (filter_position) {
    case kFilterContainers:
      return "a container";
    case kFilterProjectLists:
      return "a project list";
    case kFilterLogFiles:
      return "a log file";
    default:
      return "a container, project list or log file";
  }
}

int FilterPositionForFile(const std::string& path) {
  const auto dot = path.find_last_of('.');
  // A dot followed by a '/' belongs to a folder name, as in "a.b/c", so the path has no extension.
  // A trailing dot gives an empty extension, which matches nothing.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "omf") return kFilterContainers;
  if (ext == "lst") return kFilterProjectLists;
  if (ext == "log") return kFilterLogFiles;
  return 0;
}

void InputListCommands::DisableListButtons() {
  for (Button b : {Button::kClearAll, Button::kRemLog, Button::kProcess, Button::kSaveList}) {
    port_.SetEnabled(b, false);
  }
}

void InputListCommands::EnableForNonEmptyList() {
  if (port_.ListCount() == 0) return;
  for (Button b : {Button::kClearAll, Button::kRemLog, Button::kProcess, Button::kSaveList}) {
    port_.SetEnabled(b, true);
  }
}

void InputListCommands::ClearList() {
  port_.ListClear();
  // item_lines runs parallel to the rows, so both are emptied together.
  state_.item_lines.clear();
}

namespace {

// "3 containers", "1 log file", "2 items of p.lst".
std::string ListedItems(InputKind kind, int n, const std::string& project_list) {
  const std::string count = std::to_string(n);
  switch (kind) {
    case InputKind::kContainers:
      return count + (n == 1 ? " container" : " containers");
    case InputKind::kManifests:
      return count + (n == 1 ? " log file" : " log files");
    default:
      // Project lists and kNone are counted as items, with the project list's file name added when
      // one is set.
      return count + (n == 1 ? " item" : " items") + (project_list.empty() ? "" : " of " + FileNamePart(project_list));
  }
}

}  // namespace

bool InputListCommands::AddChosen(int filter_position, const std::vector<std::string>& chosen) {
  const InputKind kind = InputKindFor(filter_position);
  // A file of another known kind is refused in words (a typed x.lst under
  // the log-file filter); a file without a known extension is taken.
  std::vector<std::string> files;
  for (const auto& f : chosen) {
    // This `kind` shadows the input kind. It is the file's own filter position, 0 for an unknown
    // extension, and a file with 0 is always kept.
    const int kind = FilterPositionForFile(f);
    if (kind != 0 && kind != filter_position) {
      port_.ResultsAppendLine(std::string("Ignored, not ") + KindNoun(filter_position) + ": " + FileNamePart(f));
    } else {
      files.push_back(f);
    }
  }
  if (files.empty()) return false;
  // What can fail comes first: a failed Add leaves the list as it was.
  LineList list;
  // Only the first file is loaded as a project list. The load and the NUL check can both raise
  // before the list or the state is touched, which is what keeps a failed Add from changing
  // anything.
  if (kind == InputKind::kProjectLists) {
    list.LoadFromFile(files.front());
    if (list.NulLine() != 0) {
      throw Error("Project list " + files.front() + " holds a NUL byte on line " + std::to_string(list.NulLine()) +
                  "; nothing in it was added");
    }
    for (std::size_t i = 1; i < files.size(); ++i) {
      port_.ResultsAppendLine("Ignored, one project list is loaded at a time: " + FileNamePart(files[i]));
    }
  }
  // The list holds inputs of one kind, and a project list's lines take its
  // place: say what goes.
  if (kind != state_.input_kind || kind == InputKind::kProjectLists) {
    if (port_.ListCount() > 0) {
      port_.ResultsAppendLine("Replaced the list's " +
                              ListedItems(state_.input_kind, port_.ListCount(), state_.project_list) +
                              (kind == state_.input_kind ? " by the lines of " + FileNamePart(files.front())
                                                         : std::string(": the list holds inputs of one kind")));
    }
    ClearList();
  }
  state_.input_kind = kind;
  state_.filter_position = filter_position;
  // For a project list, item_lines holds each row's line number, counted from 1, so a three-line
  // list gives 1, 2, 3. Files added directly get 0.
  if (kind == InputKind::kProjectLists) {
    state_.project_list = files.front();
    std::int32_t line = 0;
    for (const auto& text : list.Lines()) {
      port_.ListAppend(text);
      state_.item_lines.push_back(++line);
    }
  } else {
    for (const auto& f : files) {
      port_.ListAppend(f);
      state_.item_lines.push_back(0);
    }
  }
  return true;
}

void InputListCommands::Add() {
  if (state_.running) return;
  // Remove, Process and Save list are disabled while the dialog is open, and Clear all is left as
  // it was. EnableForNonEmptyList turns them on again afterwards, even after a cancel.
  port_.SetEnabled(Button::kRemLog, false);
  port_.SetEnabled(Button::kProcess, false);
  port_.SetEnabled(Button::kSaveList, false);
  int position = state_.filter_position;
  std::vector<std::string> files;
  if (port_.SelectInputs(state_.add_folder, position, files)) {
    // The dialog opens where it was left, with the filter chosen last.
    state_.filter_position = position;
    if (!files.empty()) state_.add_folder = FolderPart(files.front());
    // Into an empty list, the kind is that of the file (a typed "x.omf"
    // under the log-file filter is a container).
    if (port_.ListCount() == 0) {
      for (const auto& f : files) {
        // The first file with a known extension overrides the dialog's filter. AddChosen then
        // stores that position as the filter for the next dialog.
        if (const int own = FilterPositionForFile(f); own != 0) {
          position = own;
          break;
        }
      }
    }
    try {
      AddChosen(position, files);
    } catch (const Error& e) {
      port_.ErrorBox(e.what());  // the list and its buttons stay as they were
    }
  }
  EnableForNonEmptyList();
}

bool InputListCommands::Drop(const std::vector<std::string>& files) {
  if (files.empty()) return false;
  if (state_.running) {
    std::string names;
    for (const auto& f : files) names += (names.empty() ? "" : ", ") + FileNamePart(f);
    port_.ResultsAppendLine("Not added while a run is in progress: " + names);
    return false;
  }
  // The kind is that of the first file of a known kind.
  int position = 0;
  // Position stays 0 when no file has a known extension. Every file is then ignored, because the
  // next loop keeps only files that match a non-zero position.
  for (const auto& f : files) {
    position = FilterPositionForFile(f);
    if (position != 0) break;
  }
  std::vector<std::string> kept;
  for (const auto& f : files) {
    if (position != 0 && FilterPositionForFile(f) == position) {
      kept.push_back(f);
    } else {
      port_.ResultsAppendLine(std::string("Ignored, not ") + KindNoun(position) + ": " + FileNamePart(f));
    }
  }
  if (kept.empty()) return false;
  bool added = false;
  try {
    added = AddChosen(position, kept);
  } catch (const Error& e) {
    port_.ErrorBox(e.what());  // the list and its buttons stay as they were
  }
  EnableForNonEmptyList();
  return added;
}

void InputListCommands::Remove() {
  if (state_.running) return;
  // Rows are deleted from the last one up, so a deletion never shifts the index of a selected row
  // still to be visited. The size guard covers an item_lines shorter than the list.
  for (int i = port_.ListCount() - 1; i >= 0; --i) {
    if (!port_.ListSelected(i)) continue;
    port_.ListDelete(i);
    if (static_cast<std::size_t>(i) < state_.item_lines.size()) state_.item_lines.erase(state_.item_lines.begin() + i);
  }
  if (port_.ListCount() > 0) {
    // The last row becomes current. An empty list has no current row (-1) and loses the buttons
    // that need items.
    port_.ListSetCurrent(port_.ListCount() - 1);
  } else {
    port_.ListSetCurrent(-1);
    DisableListButtons();
  }
}

void InputListCommands::ClearAll() {
  if (state_.running) return;
  ClearList();
  DisableListButtons();
}

void InputListCommands::SaveList() {
  if (state_.running) return;
  std::string path;
  if (!port_.SelectListTarget(path)) return;
  LineList list;
  // Only the rows' text is written, not their project-list line numbers.
  for (int i = 0; i < port_.ListCount(); ++i) list.Add(port_.ListItem(i));
  try {
    list.SaveToFile(path);
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
    return;
  }
  port_.InfoBox(
      "The list of " + ListedItems(state_.input_kind, port_.ListCount(), state_.project_list) + " was saved to " + path,
      kSavedCaption);
}

}  // namespace omf::app
