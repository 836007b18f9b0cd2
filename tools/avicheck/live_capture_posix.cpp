#include "live_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/capture_lock.h"

namespace avicheck {

bool HeldByCapture(const std::string& utf8Path) {
  int fd = open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock conflicts only with the writer's exclusive one.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) {
    // The capture lock, which a capture of the Windows build under Wine holds too.
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(orvella::os::kCaptureLockOffset);
    lock.l_len = 1;
    held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  }
  close(fd);
  return held;
}

}  // namespace avicheck
