// The commands that edit the input list: Add, Remove, Clear all, Save list,
// and files dropped onto the list.
//
// Add opens its dialog in the folder of the files it took last, with the
// filter chosen last; into an empty list it takes the kind from the files.
// It clears the list when the input kind changes; a project list's lines
// replace the items; containers and log files are appended. What is left
// out or replaced is said in the results pane. The buttons that need a
// non-empty list follow it. An error (a project list that cannot be read)
// is shown in an error box, and leaves the list and its buttons as they
// were.
#pragma once

#include <string>
#include <vector>

#include "app/window_port.h"
#include "app/window_state.h"

namespace omf::app {

class InputListCommands {
 public:
  InputListCommands(WindowPort& port, WindowState& state) : port_(port), state_(state) {}

  void Add();
  void Remove();
  void ClearAll();
  void SaveList();
  // Files dropped onto the list (or named on the command line): added as
  // if chosen in Add, the kind taken from the extension (.omf, .lst, .log)
  // of the first file that has one of them; each file of another kind is
  // left out with a line in the results pane ("Ignored, not a container:
  // x.txt"). During a run nothing is added and the results pane says so.
  // Returns false when nothing was added.
  bool Drop(const std::vector<std::string>& files);

 private:
  // Add's steps after the dialog was accepted with `filter_position`: a
  // file of another known kind is left out in words, a second project list
  // too, and a list that is replaced says so. Raises the error of reading a
  // project list before anything changes. False when nothing was added.
  bool AddChosen(int filter_position, const std::vector<std::string>& files);
  // Add's last step: the list buttons follow a non-empty list.
  void EnableForNonEmptyList();
  void DisableListButtons();
  void ClearList();

  WindowPort& port_;
  WindowState& state_;
};

// The filter position for a file's extension, or 0 when none fits.
int FilterPositionForFile(const std::string& path);
// "a container", "a project list", "a log file" for a filter position;
// all three for 0.
const char* KindNoun(int filter_position);

}  // namespace omf::app
