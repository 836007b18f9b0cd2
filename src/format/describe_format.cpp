#include "describe_format.h"

#include <string.h>

#include "../base/avi_format.h"

namespace orvella {

void DescribeVideoHeader(const VideoHeader& header, VideoDescription* video) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&header);
  video->format.assign(bytes, bytes + kBitmapInfoHeaderSize);
  video->handler = header.biCompression;
}

void SetNtscRate(bool ntsc, StreamDescription* d) {
  d->rateNum = ntsc ? 30000 : 25;
  d->rateDen = ntsc ? 1001 : 1;
}

void DescribeWaveFormat(const WaveFormatExtensible& format, uint32_t chunkRate,
                        AudioDescription* audio) {
  // A Param stores exactly these two shapes; strf has always held 18 + cbSize
  // bytes of them, at most the 40 stored.
  bool extensible = format.Format.wFormatTag == kWaveFormatExtensible;
  uint32_t size = kWaveFormatExSize + format.Format.cbSize;
  if (size > 40) size = 40;
  uint8_t bytes[40];
  memset(bytes, 0, sizeof bytes);
  memcpy(bytes, &format, extensible ? 40 : kWaveFormatExSize);
  audio->format.assign(bytes, bytes + size);
  audio->frameSamples = 0;
  audio->chunkRate = chunkRate;
}

}  // namespace orvella
