// Whether a capture of this library still has a file open: its writer holds
// an exclusive lock (POSIX) or opened it without sharing (Windows) until
// Close, so a file that looks unclosed may simply still be growing.
#ifndef AVICHECK_LIVE_CAPTURE_H
#define AVICHECK_LIVE_CAPTURE_H

#include <string>

namespace avicheck {

// False when the file is not held, or cannot be asked about.
bool HeldByCapture(const std::string& utf8Path);

}  // namespace avicheck

#endif
