// The structures a stream format chunk ("strf") holds, laid out field for
// field as Windows lays out BITMAPINFOHEADER, WAVEFORMATEX and
// WAVEFORMATEXTENSIBLE (little-endian; 40, 18 and 40 bytes), with their
// field names. The interfaces copy their hosts' structures into these.
#ifndef ORVELLA_FORMAT_FORMAT_HEADERS_H
#define ORVELLA_FORMAT_FORMAT_HEADERS_H

#include <stdint.h>

namespace orvella {

struct VideoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

#pragma pack(push, 1)
struct WaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

struct WaveFormatExtensible {
  WaveFormat Format;
  uint16_t wValidBitsPerSample;
  uint32_t dwChannelMask;
  uint8_t SubFormat[16];
};
#pragma pack(pop)

static_assert(sizeof(VideoHeader) == 40, "BITMAPINFOHEADER's layout");
static_assert(sizeof(WaveFormat) == 18, "WAVEFORMATEX's layout");
static_assert(sizeof(WaveFormatExtensible) == 40, "WAVEFORMATEXTENSIBLE's layout");

}  // namespace orvella

#endif
