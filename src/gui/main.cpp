// omf-tool: the desktop window "Extract\Insert Tool".
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <exception>
#include <new>

#include "app/startup_arguments.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"

namespace {

// The window's one boundary for errors: whatever an event handler raises
// (out of memory, a file-system error) is shown in an error box and the
// window stays usable, instead of ending the program.
class Application final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
      QMessageBox::critical(activeWindow(), omf::gui::kWindowTitle, "Not enough memory");
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), omf::gui::kWindowTitle, QString::fromStdString(e.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), omf::gui::kWindowTitle, "Unknown error");
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setApplicationName("omf-tool");
  QApplication::setDesktopFileName("omf-tool");
  try {
    omf::gui::MainWindow window;
    window.show();
    std::vector<std::string> args;
    for (const QString& arg : QApplication::arguments().mid(1)) args.push_back(arg.toLocal8Bit().toStdString());
    window.Start(omf::app::ParseStartupArguments(args, QDir::currentPath().toLocal8Bit().toStdString()));
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, omf::gui::kWindowTitle, e.what());
    return 1;
  } catch (...) {
    QMessageBox::critical(nullptr, omf::gui::kWindowTitle, "Unknown error");
    return 1;
  }
}
