#include <windows.h>

#include "base/capture_lock.h"
#include "capture_lock.h"

namespace avirepair {

bool CaptureLock::Take(const std::string& path, bool exclusive) {
  Release();
  // Shared every way, so that the repair's own opens of the file go on; a
  // capture of this build opened it without sharing, and this open fails.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | (exclusive ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(orvella::os::kCaptureLockOffset);
  at.OffsetHigh = static_cast<DWORD>(orvella::os::kCaptureLockOffset >> 32);
  DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, how, 0, 1, 0, &at) && GetLastError() == ERROR_LOCK_VIOLATION) {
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

}  // namespace avirepair
