#include <signal.h>
#include <string.h>

#include "stop_signals.h"

namespace avicapture {

void InstallStopHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // Reads of the input resume after the signal, as they did under signal().
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, 0);
  sigaction(SIGTERM, &action, 0);
  sigaction(SIGHUP, &action, 0);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, 0);
}

}  // namespace avicapture
