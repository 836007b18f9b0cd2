// The core's results as the C interface numbers them (include/orvella_c.h).
#ifndef ORVELLA_WRITER_RESULT_STATUS_H
#define ORVELLA_WRITER_RESULT_STATUS_H

#include "../../include/orvella_c.h"
#include "../capture/write_result.h"
#include "../recovery/recovery_report.h"

namespace orvella {

// The status of a write; an error's reason goes to message, which a
// warning leaves as it was.
int WriteStatus(char (&message)[256], WriteResult result);
// The status of a repair.
int RecoveryStatus(RecoveryResult result);
// The whole report, its status numbered by RecoveryStatus.
void CopyReport(const RecoveryReport& found, orvella_recovery_report* report);

}  // namespace orvella

#endif
