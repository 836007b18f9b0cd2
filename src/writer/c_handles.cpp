// What the queue and the recording in parts share with the writer's own
// entry points.
#include "c_handles.h"

#include <stdio.h>

namespace orvella {

int Refuse(char (&message)[256], int status, const char* text) {
  snprintf(message, sizeof message, "%s", text);
  return status;
}

// A chunk the stream's format contradicts would be in the file for every
// reader to refuse or to play out of step.
int CheckChunkFits(orvella_writer* w, unsigned int stream, const void* data, orvella_u32 size) {
  if (stream < w->file->streamCount() && data && size != 0) {
    char why[160];
    if (w->chunkSize[stream] != 0 && size != w->chunkSize[stream]) {
      snprintf(why, sizeof why, "a frame of %lu bytes where the format declares %lu",
               static_cast<unsigned long>(size),
               static_cast<unsigned long>(w->chunkSize[stream]));
      return Refuse(w->message, ORVELLA_ERR_INVALID_ARG, why);
    }
    if (size % w->chunkBlock[stream] != 0) {
      snprintf(why, sizeof why, "an audio chunk of %lu bytes, not whole blocks of %lu",
               static_cast<unsigned long>(size),
               static_cast<unsigned long>(w->chunkBlock[stream]));
      return Refuse(w->message, ORVELLA_ERR_INVALID_ARG, why);
    }
  }
  return ORVELLA_OK;
}

}  // namespace orvella
