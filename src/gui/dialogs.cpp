/*
 * Implements Dialogs with real Qt message boxes and file dialogs, each run modally with exec. A
 * cancel or close returns false and leaves the out-arguments as they were. QtDialogs tracks the
 * yes/no box open now through AskDefaultNo, so RewordOpenQuestion can change its text while it
 * waits. The free functions adapt the interface for callers that use std::string paths and supply
 * the Add dialog's filter list.
 */
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <utility>

#include "gui/folder_dialog.h"

namespace omf::gui {

// This order fixes OpenInputs' 1-based filter_position: 1 is .omf, 2 is .lst and 3 is .log.
QStringList InputFilters() { return {"Object Metafile (*.omf)", "Project list files (*.lst)", "Log files (*.log)"}; }

namespace {

// Shared by SaveList and SaveResults. setDefaultSuffix appends the suffix when the typed name has
// none, so "names" becomes "names.lst". The function returns false on cancel or when no file was
// chosen.
bool RunSaveDialog(QWidget* parent, const QString& title, const QString& filter, const QString& suffix, QString& path) {
  QFileDialog dialog(parent, title, QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffix);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().front();
  return true;
}

class QtDialogs final : public Dialogs {
 public:
  void Info(QWidget* parent, const QString& text, const QString& caption) override {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
  }
  void Error(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, kWindowTitle, text, QMessageBox::Ok);
  }
  // Every question of the windows writes or takes something back on Yes.
  bool YesNo(QWidget* parent, const QString& text, const QString& caption) override {
    // Passing &open_ lets RewordOpenQuestion reach this box while exec runs.
    return AskDefaultNo(parent, caption, text, &open_);
  }
  void RewordOpenQuestion(const QString& text) override {
    // The QPointer becomes null once the box is destroyed, so rewording with no question open does
    // nothing.
    if (open_) open_->setText(text);
  }
  bool YesNoWithCheck(QWidget* parent, const QString& text, const QString& caption, const QString& check,
                      bool& checked) override {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);  // a stray Return writes nothing
    auto* check_box = new QCheckBox(check, &box);
    check_box->setChecked(checked);
    box.setCheckBox(check_box);
    const bool yes = box.exec() == QMessageBox::Yes;
    checked = check_box->isChecked();
    return yes;
  }
  bool SelectFolder(QWidget* parent, const QString& initial, QString& chosen) override {
    FolderDialog dialog(parent, initial);
    if (dialog.exec() != QDialog::Accepted) return false;
    chosen = dialog.Folder();
    return true;
  }
  bool OpenInputs(QWidget* parent, const QString& folder, int& filter_position, QStringList& files) override {
    const QStringList filters = InputFilters();
    QFileDialog dialog(parent, "Select file...", folder.isEmpty() ? QDir::homePath() : folder);
    dialog.setNameFilters(filters);
    // value(position - 1, front) falls back to the first filter when the position is out of range;
    // 0 or 4 both select .omf.
    dialog.selectNameFilter(filters.value(filter_position - 1, filters.front()));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return false;
    // indexOf gives -1 for a filter that is not in the list; adding 1 makes that 0, which the next
    // line raises to 1.
    filter_position = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (filter_position < 1) filter_position = 1;
    files = dialog.selectedFiles();
    return true;
  }
  bool SaveList(QWidget* parent, QString& path) override {
    return RunSaveDialog(parent, "Select file...", "Project list files (*.lst)", "lst", path);
  }
  bool SaveResults(QWidget* parent, QString& path) override {
    return RunSaveDialog(parent, "Select target...", "Text files (*.txt)", "txt", path);
  }
  bool OpenItemFile(QWidget* parent, QString& path) override {
    QFileDialog dialog(parent, "Select item file...", QString(), "Item files (*.dat);;All files (*)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().front();
    return true;
  }

 private:
  QPointer<QMessageBox> open_;  // the yes/no question open now
};

}  // namespace

bool AskDefaultNo(QWidget* parent, const QString& caption, const QString& text, QPointer<QMessageBox>* open) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  QPointer<QMessageBox> outer;
  // std::exchange keeps the box that was recorded before and points *open at this one. Restoring
  // it afterwards hands the pointer back to an outer question that is still open once a nested one
  // ends.
  if (open) outer = std::exchange(*open, &box);
  const bool yes = box.exec() == QMessageBox::Yes;
  if (open) *open = outer;
  return yes;
}

std::unique_ptr<Dialogs> MakeQtDialogs() { return std::make_unique<QtDialogs>(); }

bool SelectFolderPath(Dialogs& dialogs, QWidget* parent, const std::string& initial, std::string& chosen) {
  QString folder;
  if (!dialogs.SelectFolder(parent, QString::fromStdString(initial), folder)) return false;
  // The chosen folder is returned with the platform's separators, for example backslashes on
  // Windows.
  chosen = QDir::toNativeSeparators(folder).toStdString();
  return true;
}

}  // namespace omf::gui
