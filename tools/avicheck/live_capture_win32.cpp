#include "live_capture.h"

#include <windows.h>

#include <vector>

#include "base/capture_lock.h"

namespace avicheck {

bool HeldByCapture(const std::string& utf8Path) {
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.c_str(), -1, NULL, 0);
  if (count <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(count));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.c_str(), -1, wide.data(), count);
  // The writer shares its file with no one: only it makes this fail so.
  HANDLE h = CreateFileW(wide.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, 0, NULL);
  if (h != INVALID_HANDLE_VALUE) {
    // Under Wine a native capture holds only the capture lock.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(orvella::os::kCaptureLockOffset);
    at.OffsetHigh = static_cast<DWORD>(orvella::os::kCaptureLockOffset >> 32);
    bool held = !LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) &&
                GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(h);
    return held;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace avicheck
