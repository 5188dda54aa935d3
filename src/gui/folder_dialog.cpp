#include "gui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/dialogs.h"
#include "platform/file_system.h"

namespace omf::gui {

FolderDialog::FolderDialog(QWidget* parent, const QString& initial) : QDialog(parent) {
  setWindowTitle("Select Directory");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setObjectName("SelectDirectory");

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  path_ = new QLineEdit(QDir::toNativeSeparators(initial), this);
  path_->setObjectName("FolderPath");
  path_->setAccessibleName("Folder");
  problem_ = new QLabel(this);
  problem_->setObjectName("FolderProblem");
  problem_->setWordWrap(true);
  // The tree opens at the starting folder, its parents expanded.
  const QModelIndex start = model_->index(initial);
  if (start.isValid()) {
    tree_->setCurrentIndex(start);
    for (QModelIndex up = start.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    tree_->scrollTo(start, QAbstractItemView::PositionAtCenter);
  }
  // A folder picked in the tree goes into the field; typing goes to the
  // field, which has the focus first (the tree's type-ahead would take a
  // typed "/" as a pick of the root).
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!tree_->hasFocus()) return;
    path_->setText(QDir::toNativeSeparators(model_->filePath(current)));
    problem_->clear();
  });
  connect(path_, &QLineEdit::textEdited, this, [this] { problem_->clear(); });
  path_->setFocus();
  path_->selectAll();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &FolderDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FolderDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  auto* label = new QLabel("&Folder:", this);
  label->setBuddy(path_);
  layout->addWidget(label);
  layout->addWidget(path_);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
  setTabOrder(path_, tree_);
  resize(360, 400);

  confirm_create = [this](const QString& question) { return AskDefaultNo(this, windowTitle(), question); };
}

QString FolderDialog::Folder() const {
  QString path = QDir::cleanPath(QDir::fromNativeSeparators(path_->text().trimmed()));
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

void FolderDialog::accept() {
  // What keeps the dialog open is said under the field.
  if (path_->text().trimmed().isEmpty()) {
    problem_->setText("Type a folder, or pick one in the tree.");
    path_->setFocus();
    return;
  }
  const QString folder = Folder();
  const QFileInfo info(folder);
  if (!info.exists()) {
    if (!confirm_create("The specified directory does not exist. Create it?")) return;  // stays open
    // A folder that cannot be created (a read-only medium, a file in the
    // way) keeps the dialog open with the system's reason; left to the
    // first write into it, the failure would name a file, not the cause.
    std::string reason;
    if (!CreateFolders(QDir::toNativeSeparators(folder).toStdString(), reason)) {
      problem_->setText("Cannot create folder " + folder + ": " + QString::fromStdString(reason));
      path_->setFocus();
      return;
    }
  } else if (!info.isDir()) {
    problem_->setText(folder + " is a file, not a folder: type the folder to write into.");
    path_->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace omf::gui
