/* orvella_c.h on its own compiles as C89 without a warning, with the
 * C++ header's names for the constants they share. */
#include "orvella_c.h"

#include "header_names.h"

int orvella_c_header_compiles_as_c89(void) {
  return ORVELLA_DURABILITY_SYNC + ORVELLA_RECOVER_CHECK;
}
