// The capture lock, for readers of files a capture may still be writing:
// the repair holds it while it has a file open, the check asks whether a
// capture holds it. Taken by the platform's lock taker, which this layer's
// target carries (it includes nothing of the library but base/).
#ifndef ORVELLA_READ_CAPTURE_LOCK_H
#define ORVELLA_READ_CAPTURE_LOCK_H

#include "../platform/capture_lock.h"

namespace orvella {
namespace read {

using os::CaptureLock;
using os::TakeCaptureLock;

}  // namespace read
}  // namespace orvella

#endif
