// The capture the kill test's child writes through the C interface: H.264
// in length-prefixed NAL units after an avcC record (an IDR picture every
// 10th frame, the others P slices, every 7th frame dropped) with PCM, in
// OpenDML segments of 12500 frames. One call per chunk; the bytes start
// with the chunk's number.
#ifndef ORVELLA_TESTS_CAPI_KILL_PLAN_H
#define ORVELLA_TESTS_CAPI_KILL_PLAN_H

#include <stdint.h>

#include <vector>

#include "orvella_c.h"

namespace capi_test {

const uint32_t kKillFrames = 1100;
const uint32_t kKillChunks = 2 * kKillFrames;

// avcC: version 1, High profile, level 3.1, 4-byte lengths, one SPS and
// one PPS (their bytes are not decoded by the writer).
const uint8_t kAvcC[] = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F,
                         1, 0, 2, 0x68, 0xEE};

// The plan's video: H.264 as above, or MPEG-4 Part 2 ("XVID", no codec
// data): a VOL header before each I-VOP, P-VOPs between, as ffmpeg's mpeg4
// encoder writes them.
enum class KillCodec { kH264, kMpeg4 };

inline int KillDescription(orvella_desc* d, KillCodec codec = KillCodec::kH264) {
  int rc = codec == KillCodec::kMpeg4
               ? orvella_desc_set_video(d, ORVELLA_FOURCC('X', 'V', 'I', 'D'), 64, 48, 24, 1, 1,
                                        0, 0, 0)
               : orvella_desc_set_video(d, ORVELLA_FOURCC('H', '2', '6', '4'), 64, 48, 24, 1, 1,
                                        0, kAvcC, sizeof kAvcC);
  return rc != ORVELLA_OK ? rc : orvella_desc_add_pcm(d, 1, 8000, 8, 0);
}

inline bool KillDropped(uint32_t chunk) { return chunk % 2 == 0 && (chunk / 2) % 7 == 3; }
inline unsigned KillStreamOf(uint32_t chunk) { return chunk % 2; }
inline bool KillKey(uint32_t chunk) { return (chunk / 2) % 10 == 0; }
inline unsigned KillFlags(uint32_t chunk) {
  return KillStreamOf(chunk) == 0 && !KillKey(chunk) ? ORVELLA_FLAG_DELTA : 0;
}

// allPSlices: every frame's NAL unit says P slice whatever its flag, so
// that only an index tells the key frames.
inline std::vector<uint8_t> KillBytes(uint32_t chunk, bool allPSlices = false,
                                      KillCodec codec = KillCodec::kH264) {
  if (KillStreamOf(chunk) == 1) {
    std::vector<uint8_t> audio(320, static_cast<uint8_t>(chunk));
    for (int i = 0; i < 4; ++i) audio[i] = static_cast<uint8_t>(chunk >> (8 * i));
    return audio;
  }
  if (codec == KillCodec::kMpeg4) {
    // [VOL 00 00 01 20 ...] VOP 00 00 01 B6, vop_coding_type in the top two
    // bits of the next byte (0 I, 1 P), the chunk number, filler.
    const bool key = KillKey(chunk) && !allPSlices;
    std::vector<uint8_t> frame;
    if (key) frame = {0, 0, 1, 0x20, 0x00, 0x84, 0x5D, 0x4C, 0x28, 0x50, 0x20, 0xF0, 0xA2, 0x1F};
    for (uint8_t b : {0, 0, 1, 0xB6}) frame.push_back(b);
    frame.push_back(key ? 0x10 : 0x50);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(chunk >> (8 * i)));
    frame.resize(frame.size() + 30 + (chunk * 37) % 200 + (key ? 600 : 0), 0x5A);
    return frame;
  }
  // One NAL unit: a 4-byte length, its header (IDR 0x65 or P slice 0x41),
  // the chunk number, filler up to a size that varies.
  uint32_t size = 40 + (chunk * 37) % 200 + (KillKey(chunk) ? 600 : 0);
  std::vector<uint8_t> frame(size, 0x5A);
  uint32_t nal = size - 4;
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(nal >> (24 - 8 * i));
  frame[4] = KillKey(chunk) && !allPSlices ? 0x65 : 0x41;
  for (int i = 0; i < 4; ++i) frame[5 + i] = static_cast<uint8_t>(chunk >> (8 * i));
  return frame;
}

// One chunk of the plan through the writer.
inline int KillWrite(orvella_writer* w, uint32_t chunk, bool allPSlices = false,
                     KillCodec codec = KillCodec::kH264) {
  if (KillDropped(chunk)) return orvella_write_dropped(w, 0, 1);
  std::vector<uint8_t> b = KillBytes(chunk, allPSlices, codec);
  return orvella_write(w, KillStreamOf(chunk), b.data(), static_cast<orvella_u32>(b.size()),
                       KillFlags(chunk));
}

}  // namespace capi_test

#endif
