// Repair of a capture that never reached Close: the close path run on the
// entries a scan finds. The header list written at Open gives the streams,
// the scan gives each segment's chunks, and the capture file's own rollover
// and Finalize write every index and header as Close would have.
#ifndef ORVELLA_RECOVERY_RECOVER_FILE_H
#define ORVELLA_RECOVERY_RECOVER_FILE_H

#include "../../include/orvella.h"

namespace orvella {

// An ORVELLA_RECOVER* result, also left in report->result.
int RecoverFile(const wchar_t* path, unsigned int flags, OrvellaRecoveryReport* report);

}  // namespace orvella

#endif
