// What the narrow and the wide open of the C interface share.
#ifndef ORVELLA_CAPI_C_WRITER_H
#define ORVELLA_CAPI_C_WRITER_H

#include "c_handles.h"

namespace orvella {

// Closes the writer's file, then opens path (wide) with desc.
int OpenWriter(orvella_writer* writer, const wchar_t* path, const orvella_desc* desc);

// ORVELLA_OK, or ORVELLA_ERR_INVALID_ARG (the reason in the writer's message)
// for a chunk of a size its stream's format contradicts.
int CheckChunkFits(orvella_writer* writer, unsigned int stream, const void* data,
                   orvella_u32 size);

}  // namespace orvella

#endif
