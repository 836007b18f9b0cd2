// orvella_c.h on its own compiles as C++98 without a warning.
#include "orvella_c.h"

int orvella_c_header_compiles_as_cpp98() { return ORVELLA_ERR_TOO_MANY; }
