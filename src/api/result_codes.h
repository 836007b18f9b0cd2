// The core's results as the C++ interface numbers them (include/orvella.h).
#ifndef ORVELLA_API_RESULT_CODES_H
#define ORVELLA_API_RESULT_CODES_H

#include "../../include/orvella.h"
#include "../capture/write_result.h"
#include "../recovery/recovery_report.h"

namespace orvella {

// An ORVELLA_* result of IOrvella::Write.
unsigned int WriteCode(WriteResult result);
// An ORVELLA_RECOVER* result.
int RecoveryCode(RecoveryResult result);
// The whole report, its result numbered by RecoveryCode.
void CopyReport(const RecoveryReport& found, OrvellaRecoveryReport* report);
// The options that flags (ORVELLA_RECOVER_CHECK, _SYNC, _FORCE) ask for;
// other bits are ignored, as they always were.
RecoveryOptions RecoveryOptionsOf(unsigned int flags);

}  // namespace orvella

#endif
