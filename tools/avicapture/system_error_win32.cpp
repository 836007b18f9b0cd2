/*
 * Carries the thread's last Win32 error code in a SystemError and has the system word it.
 */
#include <windows.h>

#include "system_error.h"

namespace avicapture {

void ClearSystemError() { SetLastError(0); }

SystemError LastSystemError() { return SystemError{static_cast<int>(GetLastError())}; }

std::string Describe(SystemError error) {
  if (error.code == 0) return std::string();
  // System messages end in a full stop and a line break: "Access is denied.\r\n" is cut to "Access
  // is denied".
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                           static_cast<DWORD>(error.code), 0, text, sizeof text, NULL);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  if (n == 0) return "system error " + std::to_string(error.code);
  return std::string(text, n);
}

}  // namespace avicapture
