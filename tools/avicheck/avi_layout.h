// The fixed numbers of the capture file layout, as this reader expects them.
#ifndef ORVELLA_TOOLS_AVICHECK_AVI_LAYOUT_H
#define ORVELLA_TOOLS_AVICHECK_AVI_LAYOUT_H

#include <stdint.h>

#include <string>

namespace avicheck {

const uint64_t kAvihOffset = 24;  // behind "RIFF" size "AVI " "LIST" size "hdrl"
const uint32_t kAvihSize = 56;
const uint32_t kStrhSize = 56;
const uint32_t kBitmapInfoSize = 40;
const uint32_t kWaveFormatSize = 18;
const uint16_t kFormatPcm = 1;
const uint16_t kFormatExtensible = 0xFFFE;
const uint64_t kOdmlListSize = 268;  // "LIST" size "odml" plus the dmlh chunk
const uint32_t kDmlhSize = 248;
const uint64_t kIndxAreaSize = 16384;
const uint32_t kMaxSegments = 1022;  // super index records that fit the indx area
const uint32_t kMaxStreams = 100;    // two decimal digits name the streams
const uint64_t kDataAlignment = 2048;
const uint32_t kKeyFrameFlag = 0x10;

// The first chunk of a segment: the first multiple of 2048 that leaves room
// behind the header end for the 8-byte filler header and the 12-byte movi
// list header.
inline uint64_t DataOffsetFor(uint64_t headerEnd) {
  return (headerEnd + 20 + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
}

inline std::string TwoDigits(uint32_t stream) {
  return std::string(1, static_cast<char>('0' + stream / 10 % 10)) +
         static_cast<char>('0' + stream % 10);
}

}  // namespace avicheck

#endif
