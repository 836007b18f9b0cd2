/*
 * Translates the core's write and recovery results into C status numbers, and a recovery report
 * into its C struct. The switches have no default label, since one would silence the warning that
 * is made an error below.
 */
#include "result_status.h"

#include <string.h>

#include "c_handles.h"

// A result without its case here is an error, whatever the build's warnings.
#if defined(__GNUC__)
#pragma GCC diagnostic error "-Wswitch"
#endif

namespace orvella {

// CopyReport loops to the C constant over the core's per-stream values, so the two limits must
// agree.
static_assert(ORVELLA_MAX_STREAMS == kMaxStreams, "a report holds every stream");
// CopyReport takes the length from the destination; a shorter source would be read past its end.
static_assert(sizeof(orvella_recovery_report().message) == sizeof(RecoveryReport().message),
              "the message is copied whole");

// Only the error cases go through Refuse, which writes the message and hands back the status; the
// OK and warning cases return directly.
int WriteStatus(char (&message)[256], WriteResult result) {
  switch (result) {
    case WriteResult::kWritten: return ORVELLA_OK;
    case WriteResult::kDiskFull: return ORVELLA_WARN_DISK_FULL;
    case WriteResult::kFileSystemLimit: return ORVELLA_WARN_FS_LIMIT;
    case WriteResult::kAvi1Limit: return ORVELLA_WARN_AVI1_LIMIT;
    case WriteResult::kFailed:
      return Refuse(message, ORVELLA_ERR_IO,
                    "the chunk could not be written (an I/O error, memory, or a size the "
                    "file's 32-bit fields cannot hold)");
    case WriteResult::kNoSegment:
      return Refuse(message, ORVELLA_ERR_NO_SEGMENT,
                    "no new OpenDML segment can start (1022 segments, or its index failed)");
    case WriteResult::kInvalidArgument:
      return Refuse(message, ORVELLA_ERR_INVALID_ARG, "no such stream, no data, or an empty chunk");
    case WriteResult::kNotOpen: return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  }
  return Refuse(message, ORVELLA_ERR_IO, "the chunk could not be written");  // not reached
}

// Sets no message, unlike WriteStatus: the report brings its own text.
int RecoveryStatus(RecoveryResult result) {
  switch (result) {
    case RecoveryResult::kRecovered: return ORVELLA_OK;
    case RecoveryResult::kFailed: return ORVELLA_ERR_IO;
    case RecoveryResult::kNotOurs: return ORVELLA_ERR_NOT_OURS;
    case RecoveryResult::kComplete: return ORVELLA_ERR_COMPLETE;
    case RecoveryResult::kDamaged: return ORVELLA_ERR_DAMAGED;
    case RecoveryResult::kBadArgument: return ORVELLA_ERR_INVALID_ARG;
  }
  return ORVELLA_ERR_IO;  // not reached
}

void CopyReport(const RecoveryReport& found, orvella_recovery_report* report) {
  // Zeroes the struct first, so that padding and unassigned fields hold no stale bytes.
  memset(report, 0, sizeof *report);
  report->status = RecoveryStatus(found.result);
  report->opendml = found.openDml ? 1 : 0;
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
  // Ends the text even if the source fills its whole buffer without a NUL.
  report->message[sizeof report->message - 1] = 0;
}

}  // namespace orvella
