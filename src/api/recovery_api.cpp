// The C entry points of recovery: paths in, a report of plain C types out.
#include <memory>
#include <new>

#include "../../include/orvella.h"
#include "../platform/wide_text.h"
#include "../recovery/recover_file.h"

extern "C" ORVELLA_API int OrvellaRecoverFileW(const wchar_t* path, unsigned int flags,
                                               OrvellaRecoveryReport* report) {
  try {
    return orvella::RecoverFile(path, flags, report);
  } catch (...) {
    return ORVELLA_RECOVERY_FAILED;
  }
}

extern "C" ORVELLA_API int OrvellaRecoverFile(const char* path, unsigned int flags,
                                              OrvellaRecoveryReport* report) {
  if (!path) return OrvellaRecoverFileW(0, flags, report);
  std::unique_ptr<wchar_t[]> wide = orvella::ToWide(path, orvella::NarrowEncoding::kSystem);
  // Not text of the system's encoding: no file of that name.
  return OrvellaRecoverFileW(wide ? wide.get() : L"", flags, report);
}
