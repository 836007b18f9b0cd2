// Requests from outside to end the capture: each ends it after the current
// frame, with the file closed as after the last one.
#ifndef AVICAPTURE_STOP_SIGNALS_H
#define AVICAPTURE_STOP_SIGNALS_H

namespace avicapture {

// Ctrl-C, termination and a closed terminal request a stop. A reader of the
// messages that has gone away (a pipe closed early) must not end the capture:
// its messages are lost, the file is not.
void InstallStopHandlers();
bool StopRequested();

// The handler that InstallStopHandlers puts in place on each platform.
extern "C" void OnStopSignal(int);

}  // namespace avicapture

#endif
