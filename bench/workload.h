// The byte streams the benchmark writes: which streams, how many chunks of
// what size, in which order. Every writer gets exactly these chunks.
#ifndef ORVELLA_BENCH_WORKLOAD_H
#define ORVELLA_BENCH_WORKLOAD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "orvella.h"

namespace bench {

// 48 kHz stereo 16-bit PCM in every workload.
const uint32_t kAudioRate = 48000;
const uint16_t kAudioChannels = 2;
const uint16_t kAudioBits = 16;
const uint32_t kAudioBlockAlign = 4;
const uint32_t kChunkHeaderSize = 8;

struct Workload {
  std::string name;
  std::string description;
  Orvella::MediaType videoType;  // NoVideo: audio only
  bool ntsc;
  uint32_t width;
  uint32_t height;
  uint32_t videoBytes;      // 0 without video
  uint32_t audioChunkRate;  // for SetAudioParam: chunks per 1000 s, 0 = one per frame
  uint64_t frames;          // full run: video frames, or audio chunks without video
  uint64_t smallFrames;     // for the system call and instruction counts
  uint64_t smokeFrames;

  bool hasVideo() const { return videoBytes != 0; }
  uint8_t audioStream() const { return hasVideo() ? 1 : 0; }
  uint64_t ChunksFor(uint64_t frameCount) const { return frameCount * (hasVideo() ? 2 : 1); }
  // NTSC DV audio comes in whole sample frames: 1601 and 1602 in turn, so
  // two frames hold exactly 2 x 6406 bytes.
  uint32_t AudioBytes(uint64_t frame) const {
    if (videoType == Orvella::DV && ntsc) return (frame & 1) ? 6408 : 6404;
    if (!hasVideo()) return 64;
    return kAudioRate / (ntsc ? 30 : 25) * kAudioBlockAlign;
  }
  uint32_t MaxAudioBytes() const;
  // Chunk headers and data of frameCount frames: what the raw writer writes.
  uint64_t StreamBytesFor(uint64_t frameCount) const;
  // Whether an AVI 1.0 file (one RIFF, 32-bit sizes) can hold frameCount frames.
  bool FitsAvi1(uint64_t frameCount) const;
};

const std::vector<Workload>& AllWorkloads();
// Null when no workload has that name.
const Workload* FindWorkload(const std::string& name);

}  // namespace bench

#endif
