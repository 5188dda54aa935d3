// Test-only: an item browser window substitute for BrowserController, with
// scripted dialog answers and a record of what was shown.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/browser_port.h"

namespace omf::testing {

class FakeBrowser : public app::BrowserPort {
 public:
  // State.
  std::string title;
  std::string status;
  int progress = -1;
  std::vector<app::BrowserRow> rows;
  std::string failure;
  int preview_changes = 0;
  std::map<app::BrowserAction, bool> enabled;
  std::string clipboard;
  std::vector<std::vector<std::string>> drags;
  std::vector<int> progress_seen;
  std::vector<std::string> statuses;

  // Scripted answers, taken in order; an empty queue answers Cancel.
  std::deque<std::string> folder_answers;
  std::deque<std::string> file_answers;
  std::deque<bool> yes_answers;      // empty: yes
  std::optional<bool> check_answer;  // a question's check box; unset: left as shown
  // Answers a yes/no question, in place of yes_answers (may act while it is "open").
  std::function<bool(const std::string&)> on_question;

  // What was asked and shown.
  std::vector<std::string> questions;
  std::vector<std::string> infos;
  std::vector<std::string> errors;
  std::vector<std::string> closed;      // CloseWindow's summaries
  std::vector<std::string> rewordings;  // of the question open then

  void SetTitle(const std::string& t) override { title = t; }
  void SetStatus(const std::string& t) override {
    status = t;
    statuses.push_back(t);
  }
  void SetProgress(int p) override {
    progress = p;
    progress_seen.push_back(p);
  }
  void ShowRows(const std::vector<app::BrowserRow>& r) override {
    rows = r;
    failure.clear();
  }
  void ShowFailure(const std::string& message) override {
    rows.clear();
    failure = message;
  }
  void PreviewChanged() override { ++preview_changes; }
  void SetActionEnabled(app::BrowserAction a, bool on) override { enabled[a] = on; }
  void CopyText(const std::string& text) override { clipboard = text; }
  void DragFiles(const std::vector<std::string>& paths) override { drags.push_back(paths); }
  bool SelectFolder(const std::string&, std::string& chosen) override { return Take(folder_answers, chosen); }
  bool SelectItemFile(std::string& path) override { return Take(file_answers, path); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return on_question ? on_question(text) : NextYes();
  }
  void RewordQuestion(const std::string& text) override { rewordings.push_back(text); }
  bool AskWithCheck(const std::string& text, const std::string& check, bool& checked) override {
    questions.push_back(text + "\n" + (checked ? "[x] " : "[ ] ") + check);
    if (check_answer) checked = *check_answer;
    return NextYes();
  }
  void InfoBox(const std::string& text) override { infos.push_back(text); }
  void ErrorBox(const std::string& text) override { errors.push_back(text); }
  void CloseWindow(const std::string& summary) override { closed.push_back(summary); }

 private:
  bool NextYes() {
    if (yes_answers.empty()) return true;
    const bool yes = yes_answers.front();
    yes_answers.pop_front();
    return yes;
  }
  static bool Take(std::deque<std::string>& q, std::string& out) {
    if (q.empty()) return false;
    out = q.front();
    q.pop_front();
    return true;
  }
};

}  // namespace omf::testing
