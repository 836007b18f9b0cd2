// What a repair was asked to do, and what it found, kept and dropped. Each
// interface copies the report into its own structure and numbers the result
// for its hosts in one function with a case for every result and no
// default, so a result added here does not compile until both number it.
#ifndef ORVELLA_RECOVERY_RECOVERY_REPORT_H
#define ORVELLA_RECOVERY_RECOVERY_REPORT_H

#include <stdint.h>

#include "../base/avi_format.h"

namespace orvella {

enum class RecoveryResult : uint8_t {
  kRecovered,    // repaired (or, checking only, repairable)
  kFailed,       // the file could not be read or written
  kNotOurs,      // no header list this library wrote
  kComplete,     // already closed: nothing to do
  kDamaged,      // the header list is incomplete or unreadable, or data lies past damage
  kBadArgument,  // no path
};

struct RecoveryOptions {
  bool check = false;  // report only; write nothing
  bool sync = false;   // hand the repaired file to the device
  bool force = false;  // cut sample chunks that lie past where the data stops
};

// Only the result and message are set unless the header list was read.
struct RecoveryReport {
  RecoveryResult result = RecoveryResult::kFailed;  // until the repair says otherwise
  bool openDml = false;
  uint32_t streamCount = 0;
  uint32_t segments = 0;              // segments kept
  uint32_t chunks[kMaxStreams] = {};  // kept, per stream
  uint64_t bytes[kMaxStreams] = {};   // data bytes kept, per stream
  uint64_t sizeBefore = 0;            // the file as found
  uint64_t sizeAfter = 0;             // as repaired (or as it would be)
  uint64_t partialChunkBytes = 0;     // a last chunk cut short, dropped
  // Everything past the last whole chunk that is not index: a partial
  // chunk, zeros of reserved space.
  uint64_t droppedBytes = 0;
  char message[256] = {};  // one line for a person
};

}  // namespace orvella

#endif
