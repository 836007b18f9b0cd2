// The WAVEFORMATEX bytes of each audio stream avicapture writes, packed
// little-endian whatever the host.
#ifndef AVICAPTURE_WAVE_FORMAT_H
#define AVICAPTURE_WAVE_FORMAT_H

#include <stdint.h>

#include <vector>

#include "audio_splitter.h"
#include "options.h"

namespace avicapture {

// WAVEFORMATEXTENSIBLE of integer PCM with the channel mask of its count.
std::vector<uint8_t> ExtensiblePcmFormat(const AudioOption& a);
// WAVE_FORMAT_ALAW (6) or WAVE_FORMAT_MULAW (7): 8 bits, a byte a channel.
std::vector<uint8_t> G711Format(const AudioOption& a);
// MPEGLAYER3WAVEFORMAT: CBR states a block of one byte; VBR a block of one
// frame's samples, as readers of one-frame chunks expect.
std::vector<uint8_t> Mp3Format(const AudioFrame& first, bool vbr);
// WAVE_FORMAT_DOLBY_AC3 (0x2000) with a block of one sync frame.
std::vector<uint8_t> Ac3Format(const AudioFrame& first);

}  // namespace avicapture

#endif
