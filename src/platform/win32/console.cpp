#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/win32/wide_text.h"

namespace omf {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The arguments of a command line as Windows' C runtime splits it (the
// rules of CommandLineToArgvW, which is not used: it is in shell32, which
// brings in user32, and a program with user32 gets no log-off or shut-down
// events on its console).
std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> arguments;
  const wchar_t* p = line;
  // The program's name: up to the next quote, or to a blank; no escapes.
  std::wstring program;
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) program += *p;
    if (*p == L'"') ++p;
  } else {
    for (; *p != L'\0' && !IsBlank(*p); ++p) program += *p;
  }
  arguments.push_back(program);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == L'\0') break;
    std::wstring argument;
    bool quoted = false;
    for (; *p != L'\0' && (quoted || !IsBlank(*p)); ++p) {
      std::size_t backslashes = 0;
      for (; *p == L'\\'; ++p) ++backslashes;
      if (*p == L'"') {
        // 2n backslashes and a quote: n backslashes, the quote opens or
        // closes; 2n + 1: n backslashes and the quote itself. Inside
        // quotes a doubled quote stands for one.
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else if (quoted && p[1] == L'"') {
          argument += L'"';
          ++p;
        } else {
          quoted = !quoted;
        }
      } else {
        argument.append(backslashes, L'\\');
        if (*p == L'\0' || (!quoted && IsBlank(*p))) break;
        argument += *p;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : SplitCommandLine(::GetCommandLineW())) arguments.push_back(win32::Utf8(argument));
  return arguments;
}

Utf8Console::Utf8Console() {
  const UINT found = ::GetConsoleOutputCP();
  if (found == 0 || found == CP_UTF8) return;  // no console, or UTF-8 already
  if (::SetConsoleOutputCP(CP_UTF8) != 0) found_code_page_ = found;
}

Utf8Console::~Utf8Console() {
  if (found_code_page_ != 0) ::SetConsoleOutputCP(found_code_page_);
}

void SetBinaryStdout() {
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool StderrIsTerminal() {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || err == nullptr || ::GetConsoleMode(err, &mode) == 0) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void IgnoreBrokenPipe() {}

void AttachParentConsole() {
  // Redirected output (a file, a pipe, Wine's terminal) is used as it is.
  const auto leads_nowhere = [](DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  const bool out = leads_nowhere(STD_OUTPUT_HANDLE);
  const bool err = leads_nowhere(STD_ERROR_HANDLE);
  if ((!out && !err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace omf
