// Recovery through the C interface: the repair of the C++ interface, its
// results as C statuses.
#include "c_recovery.h"

#include <stdio.h>
#include <string.h>

#include "../platform/wide_text.h"
#include "../recovery/recover_file.h"
#include "../writer/c_handles.h"

namespace orvella {

namespace {

int StatusOf(int result) {
  switch (result) {
    case ORVELLA_RECOVERED: return ORVELLA_OK;
    case ORVELLA_RECOVERY_NOT_OURS: return ORVELLA_ERR_NOT_OURS;
    case ORVELLA_RECOVERY_COMPLETE: return ORVELLA_ERR_COMPLETE;
    case ORVELLA_RECOVERY_DAMAGED: return ORVELLA_ERR_DAMAGED;
    case ORVELLA_RECOVERY_BAD_ARG: return ORVELLA_ERR_INVALID_ARG;
    default: return ORVELLA_ERR_IO;
  }
}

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
  if ((flags & ~known) != 0) return Report(report, ORVELLA_ERR_INVALID_ARG, "unknown flags");
  int status = Guarded([&] {
    OrvellaRecoveryReport found;
    unsigned int cppFlags = ((flags & ORVELLA_RECOVER_CHECK_ONLY) ? ORVELLA_RECOVER_CHECK : 0) |
                            ((flags & ORVELLA_RECOVER_FLUSH) ? ORVELLA_RECOVER_SYNC : 0) |
                            ((flags & ORVELLA_RECOVER_FORCE_CUT) ? ORVELLA_RECOVER_FORCE : 0);
    int result = RecoverFile(path, cppFlags, &found);
    memset(report, 0, sizeof *report);
    report->status = StatusOf(result);
    report->opendml = found.openDml;
    report->stream_count = found.streamCount;
    report->segments = found.segments;
    for (unsigned int s = 0; s < ORVELLA_MAX_STREAMS; ++s) {
      report->chunks[s] = found.chunks[s];
      report->bytes[s] = found.bytes[s];
    }
    report->size_before = found.sizeBefore;
    report->size_after = found.sizeAfter;
    report->partial_chunk_bytes = found.partialChunkBytes;
    report->dropped_bytes = found.droppedBytes;
    memcpy(report->message, found.message, sizeof report->message);
    report->message[sizeof report->message - 1] = 0;
    return report->status;
  });
  if (status == ORVELLA_ERR_NO_MEMORY) return Report(report, status, "out of memory");
  return status;
}

}  // namespace orvella

extern "C" ORVELLA_CAPI int ORVELLA_CALL orvella_recover(const char* path, unsigned int flags,
                                                         orvella_recovery_report* report) {
  orvella_recovery_report ignored;
  if (!report) report = &ignored;
  if (!path) return orvella::Report(report, ORVELLA_ERR_INVALID_ARG, "no path");
  std::unique_ptr<wchar_t[]> wide = orvella::ToWide(path, orvella::NarrowEncoding::kUtf8);
  if (!wide) return orvella::Report(report, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
  return orvella::RecoverForC(wide.get(), flags, report);
}
