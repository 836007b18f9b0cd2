// Recovery through the C interface: the core's repair, its report in C types.
#include "c_recovery.h"

#include <stdio.h>
#include <string.h>

#include "../platform/wide_text.h"
#include "../recovery/recover_file.h"
#include "../writer/c_handles.h"
#include "../writer/result_status.h"

namespace orvella {

namespace {

// Turns a repair request into a flat C report. A UTF-8 path is widened, the flag bits become
// RecoveryOptions, and what RecoverFile finds is copied into the caller's struct. Requests refused
// before the repair get their report from the helper here, which clears the struct first and cuts
// the message to its field.
int Report(orvella_recovery_report* report, int status, const char* message) {
  memset(report, 0, sizeof *report);
  report->status = status;
  snprintf(report->message, sizeof report->message, "%s", message);
  return status;
}

}  // namespace

int RecoverForC(const wchar_t* path, unsigned int flags, orvella_recovery_report* report) {
  const unsigned int known =
      ORVELLA_RECOVER_CHECK_ONLY | ORVELLA_RECOVER_FLUSH | ORVELLA_RECOVER_FORCE_CUT;
  // Refused before the file is touched, so a flag this build does not know cannot run as an
  // ordinary repair.
  if ((flags & ~known) != 0) return Report(report, ORVELLA_ERR_INVALID_ARG, "unknown flags");
  int status = Guarded([&] {
    RecoveryOptions options;
    options.check = (flags & ORVELLA_RECOVER_CHECK_ONLY) != 0;
    options.sync = (flags & ORVELLA_RECOVER_FLUSH) != 0;
    options.force = (flags & ORVELLA_RECOVER_FORCE_CUT) != 0;
    RecoveryReport found;
    RecoverFile(path, options, found);
    CopyReport(found, report);
    return report->status;
  });
  // Memory can run out before CopyReport has filled the report, so it is written here.
  if (status == ORVELLA_ERR_NO_MEMORY) return Report(report, status, "out of memory");
  return status;
}

}  // namespace orvella

extern "C" ORVELLA_CAPI int ORVELLA_CALL orvella_recover(const char* path, unsigned int flags,
                                                         orvella_recovery_report* report) {
  orvella_recovery_report ignored;
  // A null report is allowed: the local takes its place, so the code below can write without
  // checking.
  if (!report) report = &ignored;
  if (!path) return orvella::Report(report, ORVELLA_ERR_INVALID_ARG, "no path");
  std::unique_ptr<wchar_t[]> wide = orvella::ToWide(path, orvella::NarrowEncoding::kUtf8);
  if (!wide) return orvella::Report(report, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
  return orvella::RecoverForC(wide.get(), flags, report);
}
