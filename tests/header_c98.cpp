// The public header must compile on its own as C++98 without a warning.
#include "orvella.h"

int orvella_header_compiles_as_cpp98() { return ORVELLA_NOT_OPEN; }
