// Chunk sizes and data rates derived from a stream description.
#ifndef ORVELLA_RIFF_STREAM_SIZES_H
#define ORVELLA_RIFF_STREAM_SIZES_H

#include <stdint.h>

#include "../format/stream_description.h"

namespace orvella {

// Formed in 64 bits: a byte rate times 1000 passes 2^32 above 4.29 MB/s.
// The header fields they fill saturate at 0xFFFFFFFF (Saturate32).

// A_k: the expected data bytes of one chunk of audio format k.
uint64_t AudioChunkBytes(const StreamDescription& d, uint32_t k);
// One chunk of stream i, its 8-byte header included.
uint64_t GetChunkSize(const StreamDescription& d, uint8_t stream);
// The largest GetChunkSize over all streams; 0 without streams.
uint64_t GetMaxChunkSize(const StreamDescription& d);
// Video bytes per second plus every A_k; 0 without video.
uint64_t GetMaxBytesPerSec(const StreamDescription& d);

}  // namespace orvella

#endif
