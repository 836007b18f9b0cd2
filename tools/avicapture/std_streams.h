// The standard streams as the capture uses them.
#ifndef AVICAPTURE_STD_STREAMS_H
#define AVICAPTURE_STD_STREAMS_H

#include <stdio.h>

namespace avicapture {

bool IsTerminal(FILE* stream);
// Frames come in as bytes, never as text with its line ends translated.
void SetBinaryInput(FILE* stream);
// Asked before any file is opened: on POSIX the first one opened would take
// the closed descriptor's place and be read as the frames.
bool StandardInputClosed();

}  // namespace avicapture

#endif
