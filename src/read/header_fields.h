// The header list's chunks decoded into plain structures, each from the
// bytes of its chunk's data: the one place that knows at which offset each
// field lies. One rule for sizes: a decoder gives false when the data is
// shorter than the structure's fixed part, and the shorter forms that real
// files carry are that structure's own (WAVEFORMAT without wBitsPerSample,
// PCMWAVEFORMAT without cbSize, a stream header without its frame
// rectangle); what lies past the fixed part is flagged when it is there.
#ifndef ORVELLA_READ_HEADER_FIELDS_H
#define ORVELLA_READ_HEADER_FIELDS_H

#include <stddef.h>
#include <stdint.h>

namespace orvella {
namespace read {

// "avih" (56 bytes; the four reserved words at its end are left out).
struct MainHeader {
  uint32_t microSecPerFrame, maxBytesPerSec, paddingGranularity, flags, totalFrames,
      initialFrames, streams, suggestedBufferSize, width, height;
};
const size_t kMainHeaderMinSize = 56;
bool DecodeMainHeader(const uint8_t* p, size_t n, MainHeader* out);

// "strh" (at least 48 bytes; the frame rectangle after them is left out).
struct StreamHeader {
  uint8_t type[4], handler[4];
  uint32_t flags;
  uint16_t priority, language;
  uint32_t initialFrames, scale, rate, start, length, suggestedBufferSize, quality, sampleSize;
};
const size_t kStreamHeaderMinSize = 48;
const size_t kStrhLengthOffset = 32;
bool DecodeStreamHeader(const uint8_t* p, size_t n, StreamHeader* out);

// "strf" of a video stream: a BITMAPINFOHEADER (40 bytes), of which the
// first 24 bytes' fields; codec data may follow.
struct BitmapInfo {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
};
const size_t kBitmapInfoMinSize = 40;
bool DecodeBitmapInfo(const uint8_t* p, size_t n, BitmapInfo* out);

// "strf" of an audio stream: WAVEFORMAT (14 bytes), wBitsPerSample when
// there (PCMWAVEFORMAT, 16), cbSize when there (WAVEFORMATEX, 18), the
// WAVEFORMATEXTENSIBLE fields when the 40 bytes are there.
struct WaveFormat {
  uint16_t formatTag, channels;
  uint32_t samplesPerSec, avgBytesPerSec;
  uint16_t blockAlign;
  bool hasBitsPerSample;
  uint16_t bitsPerSample;  // 0 when not there
  bool hasCbSize;
  uint16_t cbSize;
  bool extensible;  // tag 0xFFFE with the 40 bytes present
  uint16_t validBitsPerSample;
  uint32_t channelMask, subFormat;  // the GUID's first four bytes
};
const size_t kWaveFormatMinSize = 14;
const uint16_t kWaveFormatTagPcm = 1;
const uint16_t kWaveFormatTagExtensible = 0xFFFE;
bool DecodeWaveFormat(const uint8_t* p, size_t n, WaveFormat* out);

// "indx" and "ix##": the header common to every index of indexes and
// standard index (24 bytes).
struct IndexHeader {
  uint16_t longsPerEntry;
  uint8_t subType, type;
  uint32_t entriesInUse;
  uint8_t chunkId[4];
  uint64_t baseOffset;  // a standard index's (type 1)
};
const size_t kIndexHeaderSize = 24;
bool DecodeIndexHeader(const uint8_t* p, size_t n, IndexHeader* out);

// "dmlh" of the "odml" list (its first field, 4 bytes; writers pad the
// chunk to different sizes).
struct OdmlHeader {
  uint32_t totalFrames;
};
const size_t kOdmlHeaderMinSize = 4;
bool DecodeOdmlHeader(const uint8_t* p, size_t n, OdmlHeader* out);

// "vprp" (at least 36 bytes), with the valid start line of up to two
// fields when their descriptions are there.
struct VideoProperties {
  uint32_t formatToken, standard, verticalRefreshRate, hTotalInT, vTotalInLines;
  uint16_t aspectDenominator, aspectNumerator;  // dwFrameAspectRatio's halves
  uint32_t frameWidthInPixels, frameHeightInLines, fieldsPerFrame;
  uint32_t fieldsDescribed;  // 0 to 2
  uint32_t validStartLine[2];
};
const size_t kVideoPropertiesMinSize = 36;
const size_t kVideoFieldSize = 32;
bool DecodeVideoProperties(const uint8_t* p, size_t n, VideoProperties* out);

// The text of a "strn" or INFO chunk: up to its first zero byte, at most
// max bytes.
size_t TextLength(const uint8_t* p, size_t n, size_t max);

}  // namespace read
}  // namespace orvella

#endif
