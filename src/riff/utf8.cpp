/*
 * Decodes the bytes one sequence at a time and stops at the first fault; empty text is valid.
 */
#include "utf8.h"

#include <stdint.h>

namespace orvella {

bool IsValidUtf8(const char* text, size_t length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    uint8_t c = p[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    // The smallest code that needs this many bytes; C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    uint32_t least;
    uint32_t code;
    if ((c & 0xE0) == 0xC0) {
      more = 1, least = 0x80, code = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, least = 0x800, code = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, least = 0x10000, code = c & 0x07u;
    } else {
      return false;
    }
    // The sequence must end within the text, or the loop below would read past it.
    if (length - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      uint8_t t = p[i + k];
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace orvella
