// The C interface's entry points for recordings in parts and pre-roll; the
// writer's own entry points hand a recording's calls to it.
#include "../writer/c_handles.h"
#include "recording.h"

using namespace orvella;

namespace {

// A setting is fixed while a recording is open.
int Settable(orvella_writer* w, Recording** r) {
  if (!w) return ORVELLA_ERR_INVALID_ARG;
  if (w->file || (w->parts && w->parts->isOpen()))
    return Refuse(w->message, ORVELLA_ERR_STATE, "set before orvella_open");
  *r = RecordingOf(w);
  // The first setting makes the Recording, so *r may be used only after ORVELLA_OK.
  return *r ? ORVELLA_OK : ORVELLA_ERR_NO_MEMORY;
}

}  // namespace

extern "C" {

// Zero leaves a limit off. Even with both off, Recording::Open wants a number in the path unless a
// namer is set.
ORVELLA_CAPI int ORVELLA_CALL orvella_set_split(orvella_writer* writer, orvella_u64 max_bytes,
                                                orvella_u64 max_ms) {
  Recording* r = 0;
  int rc = Settable(writer, &r);
  if (rc != ORVELLA_OK) return rc;
  r->split = true;
  r->maxBytes = max_bytes;
  r->maxMs = max_ms;
  return ORVELLA_OK;
}

// A namer takes the place of the path's pattern, which is then not checked; null goes back to the
// pattern. user must stay valid for as long as parts can open.
ORVELLA_CAPI int ORVELLA_CALL orvella_set_part_namer(orvella_writer* writer,
                                                     orvella_part_namer namer, void* user) {
  Recording* r = 0;
  int rc = Settable(writer, &r);
  if (rc != ORVELLA_OK) return rc;
  r->namer = namer;
  r->namerUser = user;
  return ORVELLA_OK;
}

// The callback runs inside the call that opened the part, with an info that lives only until the
// callback returns.
ORVELLA_CAPI int ORVELLA_CALL orvella_set_part_callback(orvella_writer* writer,
                                                        orvella_part_callback callback,
                                                        void* user) {
  Recording* r = 0;
  int rc = Settable(writer, &r);
  if (rc != ORVELLA_OK) return rc;
  r->callback = callback;
  r->callbackUser = user;
  return ORVELLA_OK;
}

// With ms 0 there is no pre-roll and the first part opens at once; max_bytes 0 takes the default
// bound of 64 MiB.
ORVELLA_CAPI int ORVELLA_CALL orvella_set_preroll(orvella_writer* writer, orvella_u32 ms,
                                                  orvella_u64 max_bytes) {
  Recording* r = 0;
  int rc = Settable(writer, &r);
  if (rc != ORVELLA_OK) return rc;
  r->prerollMs = ms;
  r->prerollBound = max_bytes;
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_part_status(const orvella_writer* writer,
                                                  orvella_part_info* info) {
  if (!writer || !info) return ORVELLA_ERR_INVALID_ARG;
  // A status can still be had after close, from what the Recording keeps of its newest part.
  if (!writer->parts) return ORVELLA_ERR_STATE;
  writer->parts->Status(info);
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_trigger(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->parts)
    return Refuse(writer->message, ORVELLA_ERR_STATE, "no pre-roll waits for a trigger");
  return Guarded([&] { return writer->parts->Trigger(writer->message); });
}

}  // extern "C"
