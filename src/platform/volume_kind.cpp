// Which volumes cap a file below 4 GiB: only the FAT family. exFAT, NTFS,
// ReFS, UDF and the Linux file systems hold far larger files.
#include "os.h"

namespace orvella {
namespace os {

bool NamedFileSystemHoldsLargeFiles(const wchar_t* name) {
  static const wchar_t* const kFat[] = {L"FAT", L"FAT12", L"FAT16", L"FAT32"};
  for (const wchar_t* fat : kFat) {
    const wchar_t* a = name;
    const wchar_t* b = fat;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return false;
  }
  return true;
}

bool FileSystemTypeHoldsLargeFiles(unsigned long type) {
  const unsigned long kMsdos = 0x4d44;  // msdos and vfat alike
  return type != kMsdos;
}

}  // namespace os
}  // namespace orvella
