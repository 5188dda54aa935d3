#include "app/input_list_commands.h"

#include <algorithm>
#include <cctype>

#include "platform/error.h"
#include "platform/line_list.h"
#include "platform/paths.h"

namespace omf::app {

manifest::FormatCode InputModeFor(int filter_position) {
  if (filter_position < 1 || filter_position > static_cast<int>(manifest::kFormatTable.size())) {
    return manifest::kNoInput;
  }
  return manifest::kFormatTable[static_cast<std::size_t>(filter_position - 1)].code;
}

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
  state_.item_lines.clear();
}

void InputListCommands::AddChosen(int filter_position, const std::vector<std::string>& files) {
  const manifest::FormatCode mode = InputModeFor(filter_position);
  if (mode != state_.input_mode) ClearList();
  state_.input_mode = mode;
  if (mode == manifest::kFormatProjectList) {
    LineList list;
    if (!files.empty()) list.LoadFromFile(files.front());
    if (list.NulLine() != 0) {
      throw Error("Project list " + files.front() + " holds a NUL byte on line " + std::to_string(list.NulLine()) +
                  "; nothing in it was added");
    }
    ClearList();
    state_.project_list = files.empty() ? std::string() : files.front();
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
}

void InputListCommands::Add() {
  if (state_.running) return;
  port_.SetEnabled(Button::kRemLog, false);
  port_.SetEnabled(Button::kProcess, false);
  port_.SetEnabled(Button::kSaveList, false);
  int position = state_.filter_position;
  std::vector<std::string> files;
  if (port_.SelectInputs(position, files)) {
    state_.filter_position = position;
    try {
      AddChosen(position, files);
    } catch (const Error& e) {
      port_.ErrorBox(e.what());
      return;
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
  port_.SetEnabled(Button::kRemLog, false);
  port_.SetEnabled(Button::kProcess, false);
  port_.SetEnabled(Button::kSaveList, false);
  state_.filter_position = position;
  try {
    AddChosen(position, kept);
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
    return false;
  }
  EnableForNonEmptyList();
  return true;
}

void InputListCommands::Remove() {
  if (state_.running) return;
  for (int i = port_.ListCount() - 1; i >= 0; --i) {
    if (!port_.ListSelected(i)) continue;
    port_.ListDelete(i);
    if (static_cast<std::size_t>(i) < state_.item_lines.size()) state_.item_lines.erase(state_.item_lines.begin() + i);
  }
  if (port_.ListCount() > 0) {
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
  for (int i = 0; i < port_.ListCount(); ++i) list.Add(port_.ListItem(i));
  try {
    list.SaveToFile(path);
  } catch (const Error& e) {
    port_.ErrorBox(e.what());
  }
}

}  // namespace omf::app
