/*
 * Derives chunk sizes and data rates from a stream description. Video, when present, is stream 0
 * and moves audio format k to stream k + 1; without video, format k is stream k.
 */
#include "stream_sizes.h"

#include "../index/avi_format.h"

namespace orvella {

uint8_t StreamCount(const Orvella::StreamInfo& info) {
  return static_cast<uint8_t>(info.audioCount + (info.videoFormat ? 1 : 0));
}

uint64_t AudioChunkBytes(const Orvella::StreamInfo& info, uint32_t k) {
  uint32_t rate = info.audioChunkRates[k];
  uint64_t bytesPerSec = info.audioFormats[k]->nAvgBytesPerSec;
  // The rate counts chunks per 1000 seconds: 192000 bytes per second at 25000 give 7680 bytes.
  if (rate != 0) return (bytesPerSec * 1000u) / rate;
  // Rate 0 means one chunk per video frame: 192000 bytes per second give 6406 (NTSC, rounded down)
  // or 7680 (PAL).
  return info.ntsc ? (bytesPerSec * 1001u) / 30000u : bytesPerSec / 25u;
}

uint64_t GetChunkSize(const Orvella::StreamInfo& info, uint8_t stream) {
  if (info.videoFormat) {
    if (stream == 0) return info.videoFormat->biSizeImage + kChunkHeaderSize;
    return AudioChunkBytes(info, stream - 1u) + kChunkHeaderSize;
  }
  return AudioChunkBytes(info, stream) + kChunkHeaderSize;
}

uint64_t GetMaxChunkSize(const Orvella::StreamInfo& info) {
  uint64_t largest = 0;
  uint8_t count = StreamCount(info);
  for (uint8_t i = 0; i < count; ++i) {
    uint64_t size = GetChunkSize(info, i);
    if (size > largest) largest = size;
  }
  return largest;
}

uint64_t GetMaxBytesPerSec(const Orvella::StreamInfo& info) {
  if (!info.videoFormat) return 0;
  uint64_t image = info.videoFormat->biSizeImage;
  // Multiplied before dividing, so only the final result is rounded down.
  uint64_t total = info.ntsc ? image * 30000u / 1001u : image * 25u;
  for (uint32_t k = 0; k < info.audioCount; ++k)
    total += AudioChunkBytes(info, k);
  return total;
}

}  // namespace orvella
