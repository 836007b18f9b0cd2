#include <signal.h>

#include "stop_signals.h"

namespace avicapture {

// Windows raises no SIGPIPE: a write to a closed pipe only fails.
void InstallStopHandlers() {
  signal(SIGINT, OnStopSignal);
  signal(SIGTERM, OnStopSignal);
}

}  // namespace avicapture
