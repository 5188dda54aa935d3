/*
 * Wraps two Win32 handle calls for the platform layer: a lock taken without waiting on one byte of
 * an open file, and the volume serial plus 64-bit file index that identify that file.
 */
#include "platform/win32/handles.h"

namespace omf::win32 {

bool LockFile(HANDLE file, bool exclusive, DWORD& error) {
  OVERLAPPED at{};
  // The two halves make one offset far past any real file size, and LockFileEx is asked to lock 1
  // byte there.
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(file, flags, 0, 1, 0, &at) != 0) return true;
  error = ::GetLastError();
  return false;
}

bool IdentityOfHandle(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
  return true;
}

}  // namespace omf::win32
