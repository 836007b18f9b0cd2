/*
 * Translates between the core's types and the plain C ones of the public interface. Results and
 * reports go outward through WriteCode, RecoveryCode and CopyReport; recovery flags come inward
 * through RecoveryOptionsOf. The functions keep no state, and the assertions tie together the
 * array and message sizes that CopyReport relies on.
 */
#include "result_codes.h"

#include <string.h>

// A result without its case here is an error, whatever the build's warnings.
#if defined(__GNUC__)
#pragma GCC diagnostic error "-Wswitch"
#endif

namespace orvella {

// CopyReport counts to the public limit while it reads the core's entries, so the two limits must
// agree.
static_assert(ORVELLA_RECOVERY_MAX_STREAMS == kMaxStreams, "a report holds every stream");
// The operands of sizeof are not evaluated, so no report is built here.
static_assert(sizeof(OrvellaRecoveryReport().message) == sizeof(RecoveryReport().message),
              "the message is copied whole");

unsigned int WriteCode(WriteResult result) {
  // Has no default on purpose of the check above: a default would silence -Wswitch for a result
  // that lacks its case.
  switch (result) {
    case WriteResult::kWritten: return ORVELLA_WRITTEN;
    case WriteResult::kDiskFull: return ORVELLA_DISK_FULL;
    case WriteResult::kFileSystemLimit: return ORVELLA_FS_LIMIT;
    case WriteResult::kAvi1Limit: return ORVELLA_AVI1_LIMIT;
    case WriteResult::kFailed: return ORVELLA_WRITE_FAILED;
    case WriteResult::kNoSegment: return ORVELLA_NO_SEGMENT;
    case WriteResult::kInvalidArgument: return ORVELLA_INVALID_ARG;
    case WriteResult::kNotOpen: return ORVELLA_NOT_OPEN;
  }
  return ORVELLA_WRITE_FAILED;  // not reached: every result has its case
}

int RecoveryCode(RecoveryResult result) {
  switch (result) {
    case RecoveryResult::kRecovered: return ORVELLA_RECOVERED;
    case RecoveryResult::kFailed: return ORVELLA_RECOVERY_FAILED;
    case RecoveryResult::kNotOurs: return ORVELLA_RECOVERY_NOT_OURS;
    case RecoveryResult::kComplete: return ORVELLA_RECOVERY_COMPLETE;
    case RecoveryResult::kDamaged: return ORVELLA_RECOVERY_DAMAGED;
    case RecoveryResult::kBadArgument: return ORVELLA_RECOVERY_BAD_ARG;
  }
  return ORVELLA_RECOVERY_FAILED;  // not reached
}

void CopyReport(const RecoveryReport& found, OrvellaRecoveryReport* report) {
  // Clears whatever the host left in its report, so nothing old remains in a field not set below.
  memset(report, 0, sizeof *report);
  report->result = RecoveryCode(found.result);
  report->openDml = found.openDml ? 1 : 0;
  report->streamCount = found.streamCount;
  report->segments = found.segments;
  for (unsigned int s = 0; s < ORVELLA_RECOVERY_MAX_STREAMS; ++s) {
    report->chunks[s] = found.chunks[s];
    report->bytes[s] = found.bytes[s];
  }
  report->sizeBefore = found.sizeBefore;
  report->sizeAfter = found.sizeAfter;
  report->partialChunkBytes = found.partialChunkBytes;
  report->droppedBytes = found.droppedBytes;
  memcpy(report->message, found.message, sizeof report->message);
  // Ends the text even if the core's message fills the whole array; the last character is then
  // lost.
  report->message[sizeof report->message - 1] = 0;
}

RecoveryOptions RecoveryOptionsOf(unsigned int flags) {
  RecoveryOptions options;
  // Each flag is tested by itself, so they combine freely, and flags of 0 turn all three options
  // off.
  options.check = (flags & ORVELLA_RECOVER_CHECK) != 0;
  options.sync = (flags & ORVELLA_RECOVER_SYNC) != 0;
  options.force = (flags & ORVELLA_RECOVER_FORCE) != 0;
  return options;
}

}  // namespace orvella
