// path_edit.exe: adds one folder to the system PATH or takes it off again,
// for the Windows installer (packaging/windows/omf-tool.nsi), which runs it
// from its temporary folder. The installer cannot do the edit itself: the
// strings of Debian's NSIS end at 1024 characters, so a longer PATH would be
// cut. Here the PATH has no length limit, only the one entry is added or
// removed, every other character of the value stays as it was, and the
// value keeps its type (REG_EXPAND_SZ: %SystemRoot% and the like stay as
// they are).
//
//   path_edit add FOLDER     appends ";FOLDER" (FOLDER alone to an empty
//                            PATH) unless an entry names FOLDER already
//   path_edit remove FOLDER  takes the last entry that is FOLDER off, with
//                            the ";" that add put before it, so that an add
//                            and a remove leave the PATH as it was
//
// FOLDER is the rest of the command line after the verb, without one pair
// of quotes around it (so that "C:\" is C:\, where argv's rules would make
// it C:"). After a change, WM_SETTINGCHANGE "Environment" tells running
// programs (Explorer) that the environment changed.
//
// Exit status: 0 changed; 1 nothing to do (add: FOLDER is on the PATH
// already; remove: it is not on it); 2 wrong use; 3 the PATH cannot be
// read; 4 the PATH is not text (a registry value of another type); 5 the
// PATH could not be written (it is left as it was).
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kChanged = 0;
constexpr int kNothingToDo = 1;
constexpr int kUsage = 2;
constexpr int kCannotRead = 3;
constexpr int kNotText = 4;
constexpr int kCannotWrite = 5;

constexpr const wchar_t* kEnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const wchar_t* kValueName = L"Path";

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view skip_blanks(std::wstring_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::wstring_view trim(std::wstring_view text) {
  text = skip_blanks(text);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::wstring_view unquote(std::wstring_view text) {
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') return text.substr(1, text.size() - 2);
  return text;
}

// The command line after the program's name: the verb and the folder.
bool parse_command_line(std::wstring& verb, std::wstring& folder) {
  std::wstring_view rest = GetCommandLineW();
  if (!rest.empty() && rest.front() == L'"') {
    const auto end = rest.find(L'"', 1);
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
  } else {
    while (!rest.empty() && !is_blank(rest.front())) rest.remove_prefix(1);
  }
  rest = skip_blanks(rest);
  std::size_t verb_end = 0;
  while (verb_end < rest.size() && !is_blank(rest[verb_end])) ++verb_end;
  verb.assign(rest.substr(0, verb_end));
  folder.assign(unquote(trim(rest.substr(verb_end))));
  return !verb.empty() && !folder.empty();
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// An entry as a folder name, for finding the folder on the PATH however it
// is written there: variables expanded, blanks and quotes around it and
// separators at its end removed.
std::wstring as_folder(std::wstring_view entry) {
  std::wstring text(unquote(trim(entry)));
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed > 0) {
    std::wstring expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    if (written > 0 && written <= needed) {
      expanded.resize(written - 1);
      text = std::move(expanded);
    }
  }
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

struct Entry {
  std::size_t begin;
  std::size_t end;
};

std::vector<Entry> entries_of(const std::wstring& path) {
  std::vector<Entry> entries;
  std::size_t begin = 0;
  for (;;) {
    const auto end = path.find(L';', begin);
    if (end == std::wstring::npos) {
      entries.push_back({begin, path.size()});
      return entries;
    }
    entries.push_back({begin, end});
    begin = end + 1;
  }
}

enum class ReadResult { ok, absent, not_text, failed };

// The value as it is stored, any length, REG_EXPAND_SZ not expanded.
ReadResult read_path(HKEY key, std::wstring& value, DWORD& type) {
  constexpr DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD bytes = 0;
  LSTATUS status = RegGetValueW(key, nullptr, kValueName, flags, &type, nullptr, &bytes);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (status == ERROR_FILE_NOT_FOUND) return ReadResult::absent;
    if (status == ERROR_UNSUPPORTED_TYPE) return ReadResult::not_text;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return ReadResult::failed;
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 2, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = RegGetValueW(key, nullptr, kValueName, flags, &type, buffer.data(), &bytes);
    if (status == ERROR_SUCCESS) {
      value.assign(buffer.data(), bytes / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      return ReadResult::ok;
    }
    // ERROR_MORE_DATA: the value grew in between; bytes holds its new size.
  }
  return ReadResult::failed;
}

bool write_path(HKEY key, const std::wstring& value, DWORD type) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, kValueName, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

// Writes the new value and reads it back; on any difference the old value
// is put back.
int replace_path(HKEY key, const std::wstring& old_value, bool existed, const std::wstring& new_value, DWORD type) {
  std::wstring stored;
  DWORD stored_type = 0;
  if (write_path(key, new_value, type) && read_path(key, stored, stored_type) == ReadResult::ok &&
      stored_type == type && stored == new_value) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, &result);
    return kChanged;
  }
  if (existed) {
    write_path(key, old_value, type);
  } else {
    RegDeleteValueW(key, kValueName);
  }
  return kCannotWrite;
}

int add(HKEY key, const std::wstring& folder) {
  std::wstring path;
  DWORD type = REG_EXPAND_SZ;
  const ReadResult read = read_path(key, path, type);
  if (read == ReadResult::not_text) return kNotText;
  if (read == ReadResult::failed) return kCannotRead;
  const bool existed = read == ReadResult::ok;
  if (!existed) type = REG_EXPAND_SZ;
  const std::wstring wanted = as_folder(folder);
  for (const Entry& entry : entries_of(path)) {
    const std::wstring_view text = std::wstring_view(path).substr(entry.begin, entry.end - entry.begin);
    if (!trim(text).empty() && equal_ignoring_case(as_folder(text), wanted)) return kNothingToDo;
  }
  const std::wstring new_path = path.empty() ? folder : path + L';' + folder;
  return replace_path(key, path, existed, new_path, type);
}

int remove(HKEY key, const std::wstring& folder) {
  std::wstring path;
  DWORD type = REG_EXPAND_SZ;
  const ReadResult read = read_path(key, path, type);
  if (read == ReadResult::absent) return kNothingToDo;
  if (read == ReadResult::not_text) return kNotText;
  if (read == ReadResult::failed) return kCannotRead;
  const std::vector<Entry> entries = entries_of(path);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::wstring_view text = std::wstring_view(path).substr(it->begin, it->end - it->begin);
    if (!equal_ignoring_case(text, folder)) continue;
    std::wstring new_path = path;
    if (it->begin > 0) {
      new_path.erase(it->begin - 1, it->end - it->begin + 1);  // ";FOLDER", as add wrote it
    } else if (it->end < path.size()) {
      new_path.erase(0, it->end + 1);  // "FOLDER;" at the start
    } else {
      new_path.clear();  // the only entry
    }
    return replace_path(key, path, true, new_path, type);
  }
  return kNothingToDo;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
  std::wstring verb;
  std::wstring folder;
  if (!parse_command_line(verb, folder) || (verb != L"add" && verb != L"remove")) return kUsage;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return kCannotRead;
  }
  const int status = verb == L"add" ? add(key, folder) : remove(key, folder);
  RegCloseKey(key);
  return status;
}
