// The path form handed to the system when the output file is created.
#ifndef ORVELLA_PLATFORM_ZEL_FILE_H
#define ORVELLA_PLATFORM_ZEL_FILE_H

#include <stdint.h>

class CZelFile {
 public:
  // With a null destination and size 0: the number of wide characters the
  // prefixed path needs, its NUL included. With a buffer of that size: the
  // path is left there. 0 means failure.
  // Windows: absolute, with the long-path prefix (\\?\ or \\?\UNC\).
  // POSIX: the path as it is.
  static uint32_t AddPrefixToPath(const wchar_t* source, wchar_t* destination,
                                  uint32_t size);
};

#endif
