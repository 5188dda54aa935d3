// omf-tool: the desktop window "Extract\Insert Tool".
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <new>

#include "app/startup_arguments.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "platform/console.h"

#ifndef OMF_VERSION
#error "OMF_VERSION (the project's version) must be defined by the build"
#endif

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
  omf::IgnoreFileSizeLimit();  // a write past `ulimit -f` fails with "File too large"
  // --help and --version are answered before Qt starts: no window, no display.
  const std::vector<std::string> arguments = omf::Utf8Arguments(argc, argv);
  const auto early =
      omf::app::ParseStartupArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()), "");
  if (early.help || early.version) {
    omf::AttachParentConsole();  // a window program on Windows has no console of its own
    const std::string text = early.help ? omf::app::StartupUsage() : std::string("omf-tool ") + OMF_VERSION + "\n";
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  Application app(argc, argv);
  QApplication::setApplicationName("omf-tool");
  QApplication::setDesktopFileName("omf-tool");
  try {
    omf::gui::MainWindow window;
    window.show();
    std::vector<std::string> args;
    // The engine takes UTF-8 paths with the native separators on every system.
    for (const QString& arg : QApplication::arguments().mid(1)) args.push_back(arg.toStdString());
    window.Start(omf::app::ParseStartupArguments(args, QDir::toNativeSeparators(QDir::currentPath()).toStdString()));
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, omf::gui::kWindowTitle, e.what());
    return 1;
  } catch (...) {
    QMessageBox::critical(nullptr, omf::gui::kWindowTitle, "Unknown error");
    return 1;
  }
}
