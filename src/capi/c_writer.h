// What the narrow and the wide open of the C interface share.
#ifndef ORVELLA_CAPI_C_WRITER_H
#define ORVELLA_CAPI_C_WRITER_H

#include "../writer/c_handles.h"

namespace orvella {

// Closes the writer's file, then opens path (wide) with desc.
int OpenWriter(orvella_writer* writer, const wchar_t* path, const orvella_desc* desc);

}  // namespace orvella

#endif
