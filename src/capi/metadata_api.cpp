// The metadata setters of the C interface: the rules in metadata_rules, the
// refusal's sentence kept on the description.
#include "../writer/c_handles.h"
#include "metadata_rules.h"

using namespace orvella;

namespace {

// Connects the C metadata setters to the rules that judge them. A setter passes the description's
// metadata, with whatever stream facts the rule needs, and gets back a status and a reason. On a
// refusal the reason is stored on the description, where orvella_desc_message finds it; on success
// the stored message is left alone.
int Kept(orvella_desc* desc, int status, const char* reason) {
  return status == ORVELLA_OK ? status : Refuse(desc->message, status, reason);
}

}  // namespace

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_info(orvella_desc* desc, const char* tag,
                                                    const char* text) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  // Starts as an empty string, so Kept has something valid to store even if a refusal sets no
  // reason.
  const char* reason = "";
  int status = AddInfoTag(desc->metadata, tag, text, &reason);
  return Kept(desc, status, reason);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_stream_name(orvella_desc* desc, unsigned int stream,
                                                           const char* name) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  const char* reason = "";
  // The rule sees the streams described so far, so describe a stream before naming it. With video
  // and two audio streams the numbers run from 0 to 2.
  int status = SetStreamName(desc->metadata, desc->d.hasVideo,
                             static_cast<uint32_t>(desc->d.audio.size()), stream, name, &reason);
  return Kept(desc, status, reason);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video_properties(orvella_desc* desc,
                                                                int field_order,
                                                                unsigned int aspect_x,
                                                                unsigned int aspect_y) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  const char* reason = "";
  int status =
      SetVideoProperties(desc->metadata, desc->d.hasVideo, field_order, aspect_x, aspect_y, &reason);
  return Kept(desc, status, reason);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_timecode(orvella_desc* desc, const char* timecode) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  const char* reason = "";
  return Guarded([&] {
    // Judged against the frame rate set at this moment. A later video setter can change that rate,
    // so OpenWriter checks the timecode again.
    int status = SetTimecode(desc->metadata, desc->d.hasVideo, desc->d.rateNum, desc->d.rateDen,
                             timecode, &reason);
    return Kept(desc, status, reason);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_recording_date(orvella_desc* desc, unsigned int year,
                                                              unsigned int month, unsigned int day,
                                                              unsigned int hour,
                                                              unsigned int minute,
                                                              unsigned int second) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  const char* reason = "";
  // Takes nothing from the streams, so it does not matter whether they are described before or
  // after.
  int status = SetRecordingDate(desc->metadata, year, month, day, hour, minute, second, &reason);
  return Kept(desc, status, reason);
}

}  // extern "C"
