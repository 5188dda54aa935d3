// Test-only: dialogs answered by a script instead of a user.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialogs.h"

namespace omf::testing {

// Each queue is answered front first, one entry per call; a call that finds its queue empty
// returns false as a cancel would and leaves the caller's out value as it was. A test fills the
// queues before the code runs and reads shown and inputs_opened afterwards.
struct DialogScript {
  std::deque<QString> folders;                         // SelectFolder answers
  std::deque<std::pair<int, QStringList>> inputs;      // OpenInputs answers
  std::vector<std::pair<QString, int>> inputs_opened;  // the folder and filter OpenInputs opened with
  std::deque<QString> saves;                           // SaveList / SaveResults answers
  std::deque<QString> item_files;                      // OpenItemFile answers
  // One answer for every YesNo and YesNoWithCheck call alike.
  bool yes = true;
  // The state a question's check box is left in; unset leaves it as shown.
  std::optional<bool> check;
  std::vector<std::string> shown;  // "caption|text" of every box
};

class ScriptedDialogs final : public gui::Dialogs {
 public:
  // Only a reference is kept, so the script must outlive the dialogs.
  explicit ScriptedDialogs(DialogScript& script) : s_(script) {}
  void Info(QWidget*, const QString& text, const QString& caption) override {
    s_.shown.push_back((caption + "|" + text).toStdString());
  }
  void Error(QWidget*, const QString& text) override { s_.shown.push_back(("error|" + text).toStdString()); }
  bool YesNo(QWidget*, const QString& text, const QString&) override {
    s_.shown.push_back(("question|" + text).toStdString());
    return s_.yes;
  }
  bool YesNoWithCheck(QWidget*, const QString& text, const QString&, const QString& check, bool& checked) override {
    // The check box is recorded as shown, before the script changes it: unchecked "Keep" gives
    // "question|text|[ ] Keep".
    s_.shown.push_back(("question|" + text + "|" + (checked ? "[x] " : "[ ] ") + check).toStdString());
    if (s_.check) checked = *s_.check;
    return s_.yes;
  }
  void RewordOpenQuestion(const QString& text) override { s_.shown.push_back(("reworded|" + text).toStdString()); }
  bool SelectFolder(QWidget*, const QString&, QString& chosen) override { return Take(s_.folders, chosen); }
  bool OpenInputs(QWidget*, const QString& folder, int& position, QStringList& files) override {
    // Logged before the empty check, so even a cancelled call is seen.
    s_.inputs_opened.emplace_back(folder, position);
    if (s_.inputs.empty()) return false;
    position = s_.inputs.front().first;
    files = s_.inputs.front().second;
    s_.inputs.pop_front();
    return true;
  }
  bool SaveList(QWidget*, QString& path) override { return Take(s_.saves, path); }
  bool SaveResults(QWidget*, QString& path) override { return Take(s_.saves, path); }
  bool OpenItemFile(QWidget*, QString& path) override { return Take(s_.item_files, path); }

 private:
  // Shared by every single-path dialog; SaveList and SaveResults draw from one queue in call
  // order.
  static bool Take(std::deque<QString>& q, QString& out) {
    if (q.empty()) return false;
    out = q.front();
    q.pop_front();
    return true;
  }
  DialogScript& s_;
};

}  // namespace omf::testing
