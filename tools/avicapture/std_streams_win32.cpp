/*
 * Asks the C runtime about the descriptors and handles behind the streams.
 */
#include <fcntl.h>
#include <io.h>
#include <stdint.h>

#include "std_streams.h"

namespace avicapture {

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Text mode would also take a Ctrl-Z byte as the end of the input.
void SetBinaryInput(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool StandardInputClosed() {
  intptr_t handle = _get_osfhandle(_fileno(stdin));
  return handle == -1 || handle == -2 || handle == 0;
}

}  // namespace avicapture
