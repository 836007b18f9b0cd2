// Repair of a capture that never reached Close: the close path run on the
// entries a scan finds. The header list written at Open gives the streams,
// the scan gives each segment's chunks, and the capture file's own rollover
// and Finalize write every index and header as Close would have.
#ifndef ORVELLA_RECOVERY_RECOVER_FILE_H
#define ORVELLA_RECOVERY_RECOVER_FILE_H

#include "recovery_report.h"

namespace orvella {

// The result is also left in report.result, which is set afresh.
RecoveryResult RecoverFile(const wchar_t* path, const RecoveryOptions& options,
                           RecoveryReport& report);

}  // namespace orvella

#endif
