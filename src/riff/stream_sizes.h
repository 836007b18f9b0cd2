// Chunk sizes and data rates derived from a stream description.
#ifndef ORVELLA_RIFF_STREAM_SIZES_H
#define ORVELLA_RIFF_STREAM_SIZES_H

#include <stdint.h>

#include "../../include/orvella.h"

namespace orvella {

uint8_t StreamCount(const Orvella::StreamInfo& info);

// A_k: the expected data bytes of one chunk of audio format k.
uint32_t AudioChunkBytes(const Orvella::StreamInfo& info, uint32_t k);
// One chunk of stream i, its 8-byte header included.
uint32_t GetChunkSize(const Orvella::StreamInfo& info, uint8_t stream);
// The largest GetChunkSize over all streams; 0 without streams.
uint32_t GetMaxChunkSize(const Orvella::StreamInfo& info);
// Video bytes per second plus every A_k; 0 without video.
uint32_t GetMaxBytesPerSec(const Orvella::StreamInfo& info);

}  // namespace orvella

#endif
