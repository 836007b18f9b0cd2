// The capture lock of the library's writers (base/capture_lock.h), held
// by the repair for as long as it has a file open: a capture still writing
// the file, in either build, refuses it.
#ifndef ORVELLA_TOOLS_AVIREPAIR_CAPTURE_LOCK_H
#define ORVELLA_TOOLS_AVIREPAIR_CAPTURE_LOCK_H

#include <stdint.h>

#include <string>

namespace avirepair {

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

}  // namespace avirepair

#endif
