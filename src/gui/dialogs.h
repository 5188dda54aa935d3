// The window's boxes and file dialogs, behind an interface so that tests
// can answer them.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace omf::gui {

inline const char* const kWindowTitle = "Extract\\Insert Tool";

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void Info(QWidget* parent, const QString& text, const QString& caption) = 0;
  virtual void Error(QWidget* parent, const QString& text) = 0;
  virtual bool YesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
  // A yes/no question with a check box under it (`checked` in: its state
  // shown; out: the state the user left it in, on Yes and on No).
  virtual bool YesNoWithCheck(QWidget* parent, const QString& text, const QString& caption, const QString& check,
                              bool& checked) = 0;
  // The yes/no question open now, if any, gets this text.
  virtual void RewordOpenQuestion(const QString& text) = 0;
  // "Select Directory": may create the folder the user typed.
  virtual bool SelectFolder(QWidget* parent, const QString& initial, QString& chosen) = 0;
  // "Select file..." of Add, in `folder` (empty: the home folder);
  // `filter_position` counts from 1 both ways.
  virtual bool OpenInputs(QWidget* parent, const QString& folder, int& filter_position, QStringList& files) = 0;
  virtual bool SaveList(QWidget* parent, QString& path) = 0;
  virtual bool SaveResults(QWidget* parent, QString& path) = 0;
  // The item browser's Replace item: one existing file.
  virtual bool OpenItemFile(QWidget* parent, QString& path) = 0;
};

// The real dialogs.
std::unique_ptr<Dialogs> MakeQtDialogs();

// A yes/no question whose default button is No: a stray Return (or a
// Return meant for the window behind) writes nothing and takes nothing back.
// `open`, if given, points to the box while it is open.
bool AskDefaultNo(QWidget* parent, const QString& caption, const QString& text, QPointer<QMessageBox>* open = nullptr);

// "Select Directory" with std::string paths, for the windows' ports.
bool SelectFolderPath(Dialogs& dialogs, QWidget* parent, const std::string& initial, std::string& chosen);

// The Add dialog's filters, in position order.
QStringList InputFilters();

}  // namespace omf::gui
