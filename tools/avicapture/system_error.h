// The system's reason for the last failed call of this thread (errno,
// GetLastError), in words; taken right after the call, before anything else
// can change it.
#ifndef AVICAPTURE_SYSTEM_ERROR_H
#define AVICAPTURE_SYSTEM_ERROR_H

#include <string>

namespace avicapture {

struct SystemError {
  int code;  // 0: the system gave none
};

void ClearSystemError();
SystemError LastSystemError();
std::string Describe(SystemError error);  // empty when there is no code

}  // namespace avicapture

#endif
