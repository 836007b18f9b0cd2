// A host may include both headers, the C++ one first.
#include "orvella.h"
#include "orvella_c.h"

#include "header_names.h"

int orvella_headers_cpp_first() { return ORVELLA_DURABILITY_SYNC + ORVELLA_RECOVER_CHECK; }
