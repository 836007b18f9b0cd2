/*
 * Judges from a video chunk's first bytes whether decoding can start there. The constructor picks
 * the codec from the FourCC and, where the format carries a configuration record, the width of the
 * NAL length fields. IsKey then steps through the NAL units, by those lengths or by start codes,
 * until one is a picture slice. Other codecs count every chunk as a key frame.
 */
#include "key_frame_guess.h"

#include <ctype.h>

namespace orvella {

namespace {

uint32_t Upper(uint32_t fourcc) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i)
    out |= static_cast<uint32_t>(toupper(static_cast<int>((fourcc >> (8 * i)) & 0xFF))) << (8 * i);
  return out;
}

uint32_t Code(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

}  // namespace

KeyFrameGuess::KeyFrameGuess(const VideoDescription& video) : codec_(kOther), lengthSize_(0) {
  uint32_t fourcc = Upper(video.compression());
  if (fourcc == Code("H264") || fourcc == Code("X264") || fourcc == Code("AVC1")) {
    codec_ = kH264;
  } else if (fourcc == Code("HEVC") || fourcc == Code("H265") || fourcc == Code("HVC1") ||
             fourcc == Code("HEV1")) {
    codec_ = kHevc;
  }
  // An avcC or hvcC record after the header: NAL units carry lengths.
  const std::vector<uint8_t>& f = video.format;
  const size_t codec = kBitmapInfoHeaderSize;
  // The low two bits hold the width minus one: 0xFF gives 3 + 1 = 4. Without a record the width
  // stays 0, which selects start codes.
  if (codec_ == kH264 && f.size() >= codec + 7 && f[codec] == 1)
    lengthSize_ = (f[codec + 4] & 3u) + 1;
  if (codec_ == kHevc && f.size() >= codec + 23 && f[codec] == 1)
    lengthSize_ = (f[codec + 21] & 3u) + 1;
}

bool KeyFrameGuess::IsKey(const uint8_t* p, size_t size) const {
  if (codec_ == kOther) return true;
  // The first picture NAL unit decides; parameter sets and SEI come first.
  auto decide = [&](uint8_t header, bool* key) {
    if (codec_ == kH264) {
      // For example 0x65 & 0x1F is 5, an IDR slice.
      unsigned type = header & 0x1F;
      if (type == 5) return *key = true, true;
      if (type >= 1 && type <= 4) return *key = false, true;
    } else {
      unsigned type = (header >> 1) & 0x3F;
      if (type >= 16 && type <= 21) return *key = true, true;  // BLA, IDR, CRA
      if (type <= 9) return *key = false, true;
    }
    return false;
  };
  bool key = true;
  size_t at = 0;
  while (at < size) {
    size_t nal;
    if (lengthSize_) {
      // The extra byte is the NAL header, read as p[nal] below.
      if (size - at < lengthSize_ + 1) break;
      uint64_t length = 0;
      for (uint32_t i = 0; i < lengthSize_; ++i) length = (length << 8) | p[at + i];
      nal = at + lengthSize_;
      if (decide(p[nal], &key)) return key;
      // A length within size can still put at past the end; the loop condition then stops the
      // walk.
      if (length > size) break;
      at = nal + static_cast<size_t>(length);
    } else {
      // The next start code 00 00 01.
      while (at + 3 < size && !(p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1)) ++at;
      if (at + 3 >= size) break;
      nal = at + 3;
      if (decide(p[nal], &key)) return key;
      at = nal;
    }
  }
  return true;  // nothing seen: a key frame, as every chunk was before
}

}  // namespace orvella
