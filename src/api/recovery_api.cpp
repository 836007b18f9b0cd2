// The C entry points of recovery: paths in, a report of plain C types out.
#include <memory>
#include <new>

#include "../../include/orvella.h"
#include "../platform/os.h"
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
  int count = orvella::os::NarrowToWide(path, 0, 0);
  std::unique_ptr<wchar_t[]> wide(count > 0 ? new (std::nothrow) wchar_t[count + 1] : 0);
  if (!wide || orvella::os::NarrowToWide(path, wide.get(), count) == 0) {
    // Not text of the system's encoding: no file of that name.
    return OrvellaRecoverFileW(L"", flags, report);
  }
  return OrvellaRecoverFileW(wide.get(), flags, report);
}
