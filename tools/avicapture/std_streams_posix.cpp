/*
 * Queries the descriptors directly; SetBinaryInput is empty because POSIX streams translate no
 * line ends.
 */
#include <fcntl.h>
#include <unistd.h>

#include "std_streams.h"

namespace avicapture {

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetBinaryInput(FILE*) {}

bool StandardInputClosed() { return fcntl(STDIN_FILENO, F_GETFD) == -1; }

}  // namespace avicapture
