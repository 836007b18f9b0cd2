// Test seam below the write loops of os_posix.cpp and os_win32.cpp: the one
// system call that moves a file's bytes, replaced so that a test can make it
// take fewer bytes than it was given, or be interrupted, at any point of a
// chunk. The loops themselves stay the shipped code. Installed only by test
// binaries; the library never replaces it, so each call costs one
// well-predicted test. Not part of the public header.
#ifndef ORVELLA_PLATFORM_OS_RAW_WRITE_H
#define ORVELLA_PLATFORM_OS_RAW_WRITE_H

#include <stdint.h>

#include "os.h"

#if !defined(_WIN32)
#include <sys/types.h>
struct iovec;
#endif

namespace orvella {
namespace os {

#if defined(_WIN32)
// Stands in for WriteFile on a synchronous handle: true with *written set,
// or false for a failure.
typedef bool (*RawWriteCall)(FileHandle file, const void* data, uint32_t size, uint32_t* written);
#else
// Stands in for writev: the bytes taken, or -1 with errno set (EINTR for a
// signal that struck before any byte moved).
typedef ssize_t (*RawWriteCall)(int fd, const struct iovec* parts, int count);
#endif

// Null restores the system call.
void ReplaceRawWrite(RawWriteCall call);

}  // namespace os
}  // namespace orvella

#endif
