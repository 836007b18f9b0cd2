// The capture lock (base/capture_lock.h): held by a capture for as long as it
// writes, and by a repair for as long as it has a file open, so that a
// capture still writing a file, in either build, refuses the repair and the
// other way round. Two small files (capture_lock_posix.cpp,
// capture_lock_win32.cpp) that include nothing of the library but base/, so
// that the read layer's target carries them to the tools.
#ifndef ORVELLA_PLATFORM_CAPTURE_LOCK_H
#define ORVELLA_PLATFORM_CAPTURE_LOCK_H

#include <stdint.h>

#include <string>

namespace orvella {
namespace os {

// On a file the caller has open (a descriptor, or a HANDLE on Windows, as
// os::FileHandle holds it): exclusive for a writer or a repair, shared for
// a check. False only when another holder has it; a file system without
// record locks leaves the caller's other locks alone to keep writers apart.
bool TakeCaptureLock(intptr_t file, bool exclusive);

// The lock on a file by its path, on a handle of its own, for a repair that
// reads and writes the file by other means.
class CaptureLock {
 public:
  CaptureLock() = default;
  ~CaptureLock() { Release(); }
  CaptureLock(const CaptureLock&) = delete;
  CaptureLock& operator=(const CaptureLock&) = delete;

  // False only when a capture (or another repair) holds the lock; a file
  // that does not exist or cannot be opened is left to the caller's open.
  // exclusive for a repair that writes, shared for one that only reads.
  bool Take(const std::string& path, bool exclusive);
  void Release();

 private:
  intptr_t handle_ = -1;
};

}  // namespace os
}  // namespace orvella

#endif
