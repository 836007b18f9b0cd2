// The C entry points of recovery: paths in, a report of plain C types out.
#include <memory>
#include <new>

#include <stdio.h>

#include "../../include/orvella.h"
#include "../platform/wide_text.h"
#include "../recovery/recover_file.h"
#include "result_codes.h"

extern "C" ORVELLA_API int OrvellaRecoverFileW(const wchar_t* path, unsigned int flags,
                                               OrvellaRecoveryReport* report) {
  if (!report) return ORVELLA_RECOVERY_BAD_ARG;
  orvella::RecoveryReport found;
  try {
    orvella::RecoverFile(path, orvella::RecoveryOptionsOf(flags), found);
  } catch (...) {
    // Memory ran out on the way: the report says so rather than what the
    // repair had set so far.
    found.result = orvella::RecoveryResult::kFailed;
    snprintf(found.message, sizeof found.message, "%s", "out of memory; run it again");
  }
  orvella::CopyReport(found, report);
  return report->result;
}

extern "C" ORVELLA_API int OrvellaRecoverFile(const char* path, unsigned int flags,
                                              OrvellaRecoveryReport* report) {
  if (!path) return OrvellaRecoverFileW(0, flags, report);
  std::unique_ptr<wchar_t[]> wide = orvella::ToWide(path, orvella::NarrowEncoding::kSystem);
  // Not text of the system's encoding: no file of that name.
  return OrvellaRecoverFileW(wide ? wide.get() : L"", flags, report);
}
