#include "live_capture.h"

#include <windows.h>

#include <vector>

#include "read/capture_lock.h"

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
    // Under Wine a native capture holds only the capture lock; a shared one
    // goes with the close.
    bool held = !orvella::read::TakeCaptureLock(reinterpret_cast<intptr_t>(h), false);
    CloseHandle(h);
    return held;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace avicheck
