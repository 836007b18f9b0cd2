// The metadata setters of the C interface, not built yet: each refuses.
#include "c_handles.h"

namespace {
int NotYet(orvella_desc* desc) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  return orvella::Refuse(desc->message, ORVELLA_ERR_UNSUPPORTED, "metadata: not built yet");
}
}  // namespace

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_info(orvella_desc* desc, const char*, const char*) {
  return NotYet(desc);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_stream_name(orvella_desc* desc, unsigned int,
                                                           const char*) {
  return NotYet(desc);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video_properties(orvella_desc* desc, int,
                                                                unsigned int, unsigned int) {
  return NotYet(desc);
}

}  // extern "C"
