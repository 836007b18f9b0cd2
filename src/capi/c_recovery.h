// What the narrow and the wide recovery of the C interface share.
#ifndef ORVELLA_CAPI_C_RECOVERY_H
#define ORVELLA_CAPI_C_RECOVERY_H

#include "../../include/orvella_c.h"

namespace orvella {

// The repair of path (wide) as orvella_recover reports it; report not null.
int RecoverForC(const wchar_t* path, unsigned int flags, orvella_recovery_report* report);

}  // namespace orvella

#endif
