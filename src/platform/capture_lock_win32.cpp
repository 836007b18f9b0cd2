#include <windows.h>

#include "../base/capture_lock.h"
#include "capture_lock.h"

namespace orvella {
namespace os {

// Under Wine a native capture too refuses it, whose open the sharing mode
// never sees.
bool TakeCaptureLock(intptr_t file, bool exclusive) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kCaptureLockOffset);
  at.OffsetHigh = static_cast<DWORD>(kCaptureLockOffset >> 32);
  DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(reinterpret_cast<HANDLE>(file), how, 0, 1, 0, &at)) return true;
  DWORD error = GetLastError();
  return error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION;
}

bool CaptureLock::Take(const std::string& path, bool exclusive) {
  Release();
  // Shared every way, so that the repair's own opens of the file go on; a
  // capture of this build opened it without sharing, and this open fails.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | (exclusive ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  if (!TakeCaptureLock(reinterpret_cast<intptr_t>(h), exclusive)) {
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void CaptureLock::Release() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace os
}  // namespace orvella
