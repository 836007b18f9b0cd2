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
  uint32_t audioEven;       // audio chunk size of even frames
  uint32_t audioOdd;        // and of odd ones
  uint32_t audioChunkRate;  // for SetAudioParam: chunks per 1000 s, 0 = one per frame
  uint64_t frames;          // full run: video frames, or audio chunks without video
  uint64_t smallFrames;     // for the system call and instruction counts
  uint64_t smokeFrames;

  bool hasVideo() const { return videoBytes != 0; }
  uint8_t audioStream() const { return hasVideo() ? 1 : 0; }
  uint64_t ChunksFor(uint64_t frameCount) const { return frameCount * (hasVideo() ? 2 : 1); }
  uint32_t AudioBytes(uint64_t frame) const { return (frame & 1) ? audioOdd : audioEven; }
  uint32_t MaxAudioBytes() const;
  // Chunk headers and data of frameCount frames: what the raw writer writes.
  uint64_t StreamBytesFor(uint64_t frameCount) const;
  // Whether an AVI 1.0 file (one RIFF, 32-bit sizes) can hold frameCount frames.
  bool FitsAvi1(uint64_t frameCount) const;
};

// The throughput workloads, W1 to W3, with frames of their real sizes.
const std::vector<Workload>& AllWorkloads();
// DV NTSC chunk counts of growing capture lengths (10 min to 24 h) with
// tiny frames: what close time and memory do over a capture's length,
// while the files stay small.
const std::vector<Workload>& LengthWorkloads();
// The same tiny DV stream, as many frames as fill the OpenDML super
// indexes' 1022 segments (fewer with segments below 1022).
Workload WallWorkload(uint32_t segments);
// NTSC: a new OpenDML segment after this many frames.
const uint64_t kNtscFramesPerSegment = 15000;
// Null when no workload of either list has that name.
const Workload* FindWorkload(const std::string& name);

}  // namespace bench

#endif
