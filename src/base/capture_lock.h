// The byte a capture locks for as long as it writes, and every repair asks
// for: a record lock that the native build (F_OFD_SETLK) and the Windows
// build (LockFileEx, which Wine maps to a record lock of the same byte) both
// see, where flock and the Windows sharing mode each see only their own.
// Far past any file's end, so that it never meets a lock a host takes on
// the file's contents.
#ifndef ORVELLA_BASE_CAPTURE_LOCK_H
#define ORVELLA_BASE_CAPTURE_LOCK_H

#include <stdint.h>

namespace orvella {
namespace os {

const uint64_t kCaptureLockOffset = uint64_t(1) << 62;

}  // namespace os
}  // namespace orvella

#endif
