// "Select Directory": pick a folder, or type one that does not exist yet;
// OK then asks whether to create it (No keeps the dialog open, Yes creates
// it with its parents, or says under the field why it cannot be created). The Folder field has the focus first, and the
// tree opens at the starting folder; OK on a file, or on nothing, says why the dialog stays open.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QTreeView;
class QFileSystemModel;

namespace omf::gui {

class FolderDialog : public QDialog {
  Q_OBJECT

 public:
  FolderDialog(QWidget* parent, const QString& initial);

  QString Folder() const;
  // Asks "Create it?"; replaceable so tests can answer.
  std::function<bool(const QString& question)> confirm_create;

  void accept() override;

 private:
  QLineEdit* path_;
  QLabel* problem_;  // why OK did not close the dialog
  QTreeView* tree_;
  QFileSystemModel* model_;
};

}  // namespace omf::gui
