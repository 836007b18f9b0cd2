// The capture of the metadata kill test, described through the C interface:
// tiny PAL YUY2 video (a format of the C++ interface) or MJPEG with codec
// data of odd size (one only the C interface describes),
// an 8-bit audio stream whose declared chunk (one per 1000 s) rolls the
// OpenDML file over every 40 KB or so, every kind of metadata, and the
// samples of the recovery kill test.
#ifndef ORVELLA_TESTS_METADATA_METADATA_CAPTURE_H
#define ORVELLA_TESTS_METADATA_METADATA_CAPTURE_H

#include <stdint.h>

#include <vector>

#include "orvella_c.h"
#include "recovery/kill_samples.h"

namespace metadata_test {

const uint32_t kKillSamples = recovery_test::kKillSamples;

// Null when the description cannot be built.
inline orvella_desc* KillDescription(bool mjpeg) {
  orvella_desc* d = 0;
  if (orvella_desc_create(&d, 1) != ORVELLA_OK) return 0;
  const unsigned char codec[5] = {1, 2, 3, 4, 5};
  int rc = mjpeg ? orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 4, 2, 24, 25, 1,
                                          0, codec, sizeof codec)
                 : orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 0, 4, 2);
  if (rc == ORVELLA_OK) rc = orvella_desc_add_pcm(d, 1, 2147440, 8, 1);
  if (rc == ORVELLA_OK) rc = orvella_desc_add_info(d, "INAM", "Band 17, \xC3\x9C" "berspielung");
  if (rc == ORVELLA_OK) rc = orvella_desc_add_info(d, "ICRD", "2026-12-23");
  if (rc == ORVELLA_OK) rc = orvella_desc_add_info(d, "ISFT", "orvella metadata kill test");
  if (rc == ORVELLA_OK) rc = orvella_desc_set_stream_name(d, 0, "Kamera 1");
  if (rc == ORVELLA_OK) rc = orvella_desc_set_stream_name(d, 1, "Ton");
  if (rc == ORVELLA_OK) rc = orvella_desc_set_video_properties(d, ORVELLA_FIELDS_TOP_FIRST, 4, 3);
  if (rc != ORVELLA_OK) {
    orvella_desc_release(d);
    return 0;
  }
  return d;
}

// The samples are those of the recovery kill test.
using recovery_test::KillBytes;
using recovery_test::KillSize;
using recovery_test::KillStream;

}  // namespace metadata_test

#endif
