// A narrow path as the wide text the file functions take.
#ifndef ORVELLA_PLATFORM_WIDE_TEXT_H
#define ORVELLA_PLATFORM_WIDE_TEXT_H

#include <memory>

namespace orvella {

enum class NarrowEncoding { kSystem, kUtf8 };

// Null when text is null, not valid in the encoding, or memory runs out.
std::unique_ptr<wchar_t[]> ToWide(const char* text, NarrowEncoding encoding);

}  // namespace orvella

#endif
