/*
 * Keeps this thread's last error as an errno value and words it through strerror when asked.
 */
#include <errno.h>
#include <string.h>

#include "system_error.h"

namespace avicapture {

void ClearSystemError() { errno = 0; }

SystemError LastSystemError() { return SystemError{errno}; }

std::string Describe(SystemError error) {
  return error.code == 0 ? std::string() : std::string(strerror(error.code));
}

}  // namespace avicapture
