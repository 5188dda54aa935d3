// Inside the Windows platform layer: UTF-8 and UTF-16 at the system's
// boundary, the paths handed to the system's file calls, and the reasons
// its errors are given with.
#pragma once

#include <windows.h>

#include <string>

namespace omf::win32 {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide);

// A UTF-8 path as the file calls take it: UTF-16, and past the usual
// length limit made absolute and given the "\\?\" prefix, which lifts the
// limit.
std::wstring WidePath(const std::string& path);

// The text for a system error code: the texts of platform/error.h for the
// codes that have them (a missing file, a full disk, a file in use, ...),
// so that a message reads alike on every system, else the system's own.
std::string Reason(DWORD error);

// Whether `path` has a name longer than the file systems take (255 UTF-16
// units).
bool HasTooLongName(const std::wstring& path);
// Reason(error) for a call on `path`, except that a path with a name too
// long is "File name too long", which some systems (Wine) report as a
// missing file.
std::string PathReason(DWORD error, const std::wstring& path);

// Whether an error says that another program holds the file.
bool IsSharingError(DWORD error);

}  // namespace omf::win32
