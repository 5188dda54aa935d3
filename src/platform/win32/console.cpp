#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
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

bool ReaderWentAway(int error_number) {
  if (error_number == EPIPE) return true;
  const unsigned long system_error = _doserrno;
  // A pipe whose reader has ended: closing (232), closed (109), or no
  // longer connected (233), depending on when the write met it.
  return error_number == EINVAL && (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE ||
                                    system_error == ERROR_PIPE_NOT_CONNECTED);
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) {
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    const std::string name = FileNamePart(argument);
    if (name.find_first_of("*?") == std::string::npos) {
      expanded.push_back(argument);
      continue;
    }
    // The folder part as it was given: "data\*.omf" gives "data\a.omf".
    const std::string folder = argument.substr(0, argument.size() - name.size());
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(win32::WidePath(argument).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring match = found.cFileName;
        if (match != L"." && match != L"..") matches.push_back(match);
      } while (::FindNextFileW(search, &found) != 0);
      ::FindClose(search);
    }
    if (matches.empty()) {
      expanded.push_back(argument);
      continue;
    }
    // Names compare as the file system compares them: without case.
    std::sort(matches.begin(), matches.end(), [](const std::wstring& a, const std::wstring& b) {
      const int order = ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
      return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
    });
    for (const std::wstring& match : matches) expanded.push_back(folder + win32::Utf8(match));
  }
  return expanded;
}

void IgnoreFileSizeLimit() {}

}  // namespace omf
