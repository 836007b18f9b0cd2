/*
 * Turns narrow text into an owned wide string, asking the chosen converter first for the length,
 * then for the text.
 */
#include "wide_text.h"

#include <new>

#include "os.h"

namespace orvella {

std::unique_ptr<wchar_t[]> ToWide(const char* text, NarrowEncoding encoding) {
  if (!text) return nullptr;
  int (*convert)(const char*, wchar_t*, int) =
      encoding == NarrowEncoding::kUtf8 ? os::Utf8ToWide : os::NarrowToWide;
  // On Windows the count includes the NUL: "abc" gives 4.
  int count = convert(text, 0, 0);
  if (count <= 0) return nullptr;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[count + 1]);
  if (!wide || convert(text, wide.get(), count) == 0) return nullptr;
  return wide;
}

}  // namespace orvella
