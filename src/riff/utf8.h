// Whether bytes are well-formed UTF-8: the text of INFO tags and stream
// names, which readers show as such.
#ifndef ORVELLA_RIFF_UTF8_H
#define ORVELLA_RIFF_UTF8_H

#include <stddef.h>

namespace orvella {

// Shortest forms only, no surrogates, nothing past U+10FFFF, no NUL (a NUL
// would end the text early for every reader).
bool IsValidUtf8(const char* text, size_t length);

}  // namespace orvella

#endif
