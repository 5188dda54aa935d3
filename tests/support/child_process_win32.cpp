/*
 * Implements the system's part for Windows. StartChild starts this executable again with the child
 * flag, the name and quoted arguments. RunProgram starts a program with its standard handles
 * pointed at NUL and at the scratch files. Both wait through Run, which ends a process that runs
 * past a minute.
 */
#include <windows.h>

#include <string>

#include "platform/native_path.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace omf::testing {
namespace {

constexpr DWORD kWaitMs = 60000;

std::wstring Wide(const std::string& utf8) { return NativePath(utf8).wstring(); }

// One argument as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote, so a\"b becomes
    // "a\\\"b".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Starts `command_line` and waits for it; -1 when it cannot be started or
// does not end in time (it is ended then).
int Run(const std::wstring& application, std::wstring command_line, const wchar_t* cwd, STARTUPINFOW& startup,
        bool inherit) {
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, 0, nullptr, cwd, &startup,
                       &process) == 0) {
    return -1;
  }
  DWORD status = static_cast<DWORD>(-1);
  // On a timeout the process is terminated and awaited, and status keeps its initial value, so -1
  // is returned.
  if (::WaitForSingleObject(process.hProcess, kWaitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, static_cast<UINT>(-1));
    ::WaitForSingleObject(process.hProcess, INFINITE);
  } else {
    ::GetExitCodeProcess(process.hProcess, &status);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

HANDLE Inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  // The inheritable flag lets the child receive these handles when Run is called with inherit set.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, 0, nullptr);
}

std::string AsText(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped, so a lone CR stays in the text.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

}  // namespace

int StartChild(const char* flag, const std::string& name, const std::vector<std::string>& args, ChildMain) {
  std::wstring self(MAX_PATH, L'\0');
  // The return value is the number of characters copied, so the resize trims the unused tail of
  // the buffer.
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring command_line = Quote(self) + L" " + Wide(flag) + L" " + Quote(Wide(name));
  for (const auto& a : args) command_line += L" " + Quote(Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Handles are not inherited here, and the ChildMain goes unused because the restarted program
  // finds the child by name.
  return Run(self, command_line, nullptr, startup, false);
}

ProgramOutcome RunProgram(const std::string& program, const std::string& args, const std::string& cwd,
                          const std::string& scratch) {
  const std::wstring out_path = Wide(scratch + ".out"), err_path = Wide(scratch + ".err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(out_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(err_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const std::wstring application = Wide(program);
  // args is appended as given, so spaces in it separate arguments and nothing in it is quoted.
  const int status = Run(application, Quote(application) + L" " + Wide(args), Wide(cwd).c_str(), startup, true);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) ::CloseHandle(h);
  return {status, AsText(ReadFileText(scratch + ".out")), AsText(ReadFileText(scratch + ".err"))};
}

}  // namespace omf::testing
