// A host may include both headers, the C one first.
#include "orvella_c.h"
#include "orvella.h"

#include "header_names.h"

int orvella_headers_c_first() { return ORVELLA_DURABILITY_SYNC + ORVELLA_RECOVER_CHECK; }
