/*
 * Holds the one flag that the signal handler sets and StopRequested polls.
 */
#include "stop_signals.h"

#include <signal.h>

namespace avicapture {

namespace {

// A type the handler can write in one indivisible step.
volatile sig_atomic_t g_stop = 0;

}  // namespace

extern "C" void OnStopSignal(int) { g_stop = 1; }

bool StopRequested() { return g_stop != 0; }

}  // namespace avicapture
