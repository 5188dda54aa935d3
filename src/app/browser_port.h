// What the item browser's logic needs of its window. The controller talks
// to the window only through this interface, so it runs unchanged under
// the Qt window and under a test's substitute. Every call is made on the
// window's thread.
#pragma once

#include <string>
#include <vector>

#include "app/browser_table.h"

namespace omf::app {

enum class BrowserAction { kExtractSelected, kReplaceItem, kCopyId, kShowSha256, kReload, kStop, kUndoLastReplay };

class BrowserPort {
 public:
  virtual ~BrowserPort() = default;

  virtual void SetTitle(const std::string& title) = 0;
  // The status line, and the progress bar: 0 to 100, or -1 to hide it.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetProgress(int percent) = 0;
  // The directory, one row per entry in directory order; replaces what
  // was shown, a failure message too. The selection is kept where the
  // entries still exist.
  virtual void ShowRows(const std::vector<BrowserRow>& rows) = 0;
  // The container could not be read: the message instead of the table.
  virtual void ShowFailure(const std::string& message) = 0;
  // The preview's content has changed (bytes read, another entry, an
  // error): the window asks the controller for it anew.
  virtual void PreviewChanged() = 0;
  virtual void SetActionEnabled(BrowserAction action, bool enabled) = 0;

  virtual void CopyText(const std::string& text) = 0;
  // The selected items are written to these files: drag them, if the
  // pointer that began the drag is still held.
  virtual void DragFiles(const std::vector<std::string>& paths) = 0;

  // Boxes and dialogs; each returns when the user has answered.
  virtual bool SelectFolder(const std::string& initial, std::string& chosen) = 0;
  virtual bool SelectItemFile(std::string& path) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
  // The question that is open now (AskYesNo has not returned) gets this
  // text: what it asked about has changed meanwhile.
  virtual void RewordQuestion(const std::string& text) = 0;
  // A yes/no question with a check box labelled `check` under it; `checked`
  // goes in as the box's state and comes back as the user left it.
  virtual bool AskWithCheck(const std::string& text, const std::string& check, bool& checked) = 0;
  virtual void InfoBox(const std::string& text) = 0;
  virtual void ErrorBox(const std::string& text) = 0;

  // Closes the window, now that the task it was asked to stop for closing
  // has ended; `summary` says how the task ended (what it wrote).
  virtual void CloseWindow(const std::string& summary) = 0;
};

}  // namespace omf::app
