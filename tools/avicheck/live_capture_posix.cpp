#include "live_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "read/capture_lock.h"

namespace avicheck {

bool HeldByCapture(const std::string& utf8Path) {
  int fd = open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock conflicts only with the writer's exclusive one.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) {
    // The capture lock, which a capture of the Windows build under Wine holds too;
    // a shared one conflicts only with the writer's, and goes with the close.
    held = !orvella::read::TakeCaptureLock(fd, false);
  }
  close(fd);
  return held;
}

}  // namespace avicheck
