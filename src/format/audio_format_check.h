// Whether the headers can describe an audio format a host gives as bytes.
#ifndef ORVELLA_FORMAT_AUDIO_FORMAT_CHECK_H
#define ORVELLA_FORMAT_AUDIO_FORMAT_CHECK_H

#include <stdint.h>

namespace orvella {

// Null when a stream of format (size bytes) with frameSamples samples a
// chunk (0: constant rate) can be written and read back; otherwise the
// reason, a sentence.
const char* CheckAudioFormat(const uint8_t* format, uint32_t size, uint32_t frameSamples);

}  // namespace orvella

#endif
