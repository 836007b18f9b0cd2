/*
 * Estimates chunk sizes and byte rates from the stream description alone, before any data is seen;
 * GetChunkSize builds on AudioChunkBytes, and GetMaxChunkSize on GetChunkSize.
 */
#include "stream_sizes.h"

#include "../base/avi_format.h"

namespace orvella {

// A compressed frame is rounded up: 16000 bytes per second, 1152 samples and 44100 Hz give 417.96,
// so 418.
uint64_t AudioChunkBytes(const StreamDescription& d, uint32_t k) {
  const AudioDescription& a = d.audio[k];
  uint64_t bytesPerSec = a.avgBytesPerSec();
  // A variable-rate chunk is one compressed frame, whatever the host said.
  if (a.frameSamples != 0 && a.samplesPerSec() != 0)
    return (bytesPerSec * a.frameSamples + a.samplesPerSec() - 1) / a.samplesPerSec();
  // chunkRate is in thousandths of a chunk per second: 16000 bytes per second at 25000 give 640.
  if (a.chunkRate != 0) return (bytesPerSec * 1000u) / a.chunkRate;
  // Otherwise one chunk covers one video frame's time; a zero rate divides by 1.
  return bytesPerSec * d.rateDen / (d.rateNum ? d.rateNum : 1);
}

uint64_t GetChunkSize(const StreamDescription& d, uint8_t stream) {
  if (d.hasVideo) {
    if (stream == 0) return d.video.imageSize() + uint64_t(kChunkHeaderSize);
    // With video as stream 0, audio format k belongs to stream k + 1.
    return AudioChunkBytes(d, stream - 1u) + kChunkHeaderSize;
  }
  return AudioChunkBytes(d, stream) + kChunkHeaderSize;
}

uint64_t GetMaxChunkSize(const StreamDescription& d) {
  uint64_t largest = 0;
  uint8_t count = StreamCount(d);
  for (uint8_t i = 0; i < count; ++i) {
    uint64_t size = GetChunkSize(d, i);
    if (size > largest) largest = size;
  }
  return largest;
}

uint64_t GetMaxBytesPerSec(const StreamDescription& d) {
  if (!d.hasVideo) return 0;
  uint64_t image = d.video.imageSize();
  uint64_t total = image * d.rateNum / (d.rateDen ? d.rateDen : 1);
  for (uint32_t k = 0; k < d.audio.size(); ++k) total += AudioChunkBytes(d, k);
  return total;
}

}  // namespace orvella
