#include "workload.h"

namespace bench {

uint32_t Workload::MaxAudioBytes() const {
  uint32_t largest = AudioBytes(0);
  if (AudioBytes(1) > largest) largest = AudioBytes(1);
  return largest;
}

uint64_t Workload::StreamBytesFor(uint64_t frameCount) const {
  uint64_t bytes = 0;
  // The audio sizes repeat every two frames.
  uint64_t pairs = frameCount / 2;
  bytes += pairs * (AudioBytes(0) + AudioBytes(1) + 2 * kChunkHeaderSize);
  if (frameCount & 1) bytes += AudioBytes(0) + kChunkHeaderSize;
  if (hasVideo()) bytes += frameCount * (videoBytes + kChunkHeaderSize);
  return bytes;
}

bool Workload::FitsAvi1(uint64_t frameCount) const {
  // Data, one 16-byte idx1 record per chunk, and a generous allowance for
  // the headers in front of the data.
  uint64_t needed = StreamBytesFor(frameCount) + 16 * ChunksFor(frameCount) + (1u << 20);
  return needed <= 0xFFFFFFFFull;
}

namespace {

Workload Make(const char* name, const char* description, Orvella::MediaType videoType, bool ntsc,
              uint32_t width, uint32_t height, uint32_t videoBytes, uint32_t audioEven,
              uint32_t audioOdd, uint32_t audioChunkRate, uint64_t frames, uint64_t smallFrames,
              uint64_t smokeFrames) {
  Workload w;
  w.name = name;
  w.description = description;
  w.videoType = videoType;
  w.ntsc = ntsc;
  w.width = width;
  w.height = height;
  w.videoBytes = videoBytes;
  w.audioEven = audioEven;
  w.audioOdd = audioOdd;
  w.audioChunkRate = audioChunkRate;
  w.frames = frames;
  w.smallFrames = smallFrames;
  w.smokeFrames = smokeFrames;
  return w;
}

// NTSC DV audio comes in whole sample frames: 1601 and 1602 in turn, so two
// frames hold exactly 2 x 6406 bytes.
Workload Dv(const char* name, uint64_t frames) {
  return Make(name, "DV NTSC 120000-byte video + 6404/6408-byte audio", Orvella::DV, true, 720, 480,
              120000, 6404, 6408, 0, frames, 2000, 20);
}

// The chunk counts of DV NTSC with 32-byte video and 8-byte audio.
Workload TinyDv(const char* name, uint64_t frames) {
  return Make(name, "DV NTSC chunk counts, 32-byte video + 8-byte audio", Orvella::DV, true, 720,
              480, 32, 8, 8, 0, frames, 2 * kNtscFramesPerSegment, 20);
}

}  // namespace

const std::vector<Workload>& AllWorkloads() {
  static const std::vector<Workload> all = {
      Dv("W1-10m", 17982),
      Dv("W1-1h", 107892),
      Make("W2", "HD raw 1920x1080 YUY2 4147200-byte video + 7680-byte audio, PAL", Orvella::YUY2,
           false, 1920, 1080, 4147200, 7680, 7680, 0, 1000, 50, 3),
      // 64 bytes at 192000 bytes/s: 3000 chunks per second.
      Make("W3", "audio only, 64-byte chunks", Orvella::NoVideo, false, 0, 0, 0, 64, 64, 3000000,
           1000000, 20000, 2000),
  };
  return all;
}

const std::vector<Workload>& LengthWorkloads() {
  // 30000/1001 frames a second: 10 min, 1 h, 4 h and 24 h.
  static const std::vector<Workload> all = {TinyDv("DV-10m", 17982), TinyDv("DV-1h", 107892),
                                            TinyDv("DV-4h", 431568), TinyDv("DV-24h", 2589410)};
  return all;
}

Workload WallWorkload(uint32_t segments) {
  return TinyDv("DV-wall", segments * kNtscFramesPerSegment);
}

const Workload* FindWorkload(const std::string& name) {
  static const Workload wall = WallWorkload(1022);
  if (name == wall.name) return &wall;
  for (const std::vector<Workload>* list : {&AllWorkloads(), &LengthWorkloads()})
    for (const Workload& w : *list)
      if (w.name == name) return &w;
  return nullptr;
}

}  // namespace bench
