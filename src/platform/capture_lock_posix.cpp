/*
 * Keeps captures and repairs apart with a one-byte record lock that belongs to the open file, not
 * to the process as a classic POSIX lock does. CaptureLock adds a flock and keeps its descriptor
 * open for as long as both must hold.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "../base/capture_lock.h"
#include "capture_lock.h"

namespace orvella {
namespace os {

bool TakeCaptureLock(intptr_t file, bool exclusive) {
  struct flock lock;
  // Also zeroes l_pid, which F_OFD_SETLK requires.
  memset(&lock, 0, sizeof lock);
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kCaptureLockOffset);
  lock.l_len = 1;
  if (fcntl(static_cast<int>(file), F_OFD_SETLK, &lock) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

bool CaptureLock::Take(const std::string& path, bool exclusive) {
  Release();
  int fd = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  // The record lock both builds take, and the flock of older native writers.
  bool held = TakeCaptureLock(fd, exclusive) &&
              flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  if (!held) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

void CaptureLock::Release() {
  // Closing the descriptor gives up both locks.
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace os
}  // namespace orvella
