// Inside the Windows platform layer: handles as FileStream keeps them, the
// lock that plays flock's part, and a handle's file identity.
//
// The lock covers one byte far past any end of file, so it never gets in
// the way of reading or writing the file's bytes; exclusive locks conflict
// with every other lock on that byte, shared ones only with exclusive ones,
// whichever handle or process holds them. Closing the handle releases it.
#pragma once

#include <windows.h>

#include "platform/file_stream.h"
#include "platform/paths.h"

namespace omf::win32 {

inline HANDLE ToHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
inline NativeFile ToNative(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

// Takes the lock without waiting: false, with the system's code in
// `error`, when another holder has it.
bool LockFile(HANDLE file, bool exclusive, DWORD& error);

// The identity of the file open at `file`: false when it cannot be read.
bool IdentityOfHandle(HANDLE file, FileIdentity& identity);

}  // namespace omf::win32
