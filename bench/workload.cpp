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

const std::vector<Workload>& AllWorkloads() {
  static const std::vector<Workload> all = {
      {"W1-10m", "DV NTSC 120000-byte video + 6404/6408-byte audio, 10 min", Orvella::DV, true, 720,
       480, 120000, 0, 17982, 2000, 20},
      {"W1-1h", "DV NTSC 120000-byte video + 6404/6408-byte audio, 1 h", Orvella::DV, true, 720,
       480, 120000, 0, 107892, 2000, 20},
      {"W2", "HD raw 1920x1080 YUY2 4147200-byte video + 7680-byte audio, PAL", Orvella::YUY2,
       false, 1920, 1080, 4147200, 0, 1000, 50, 3},
      // 64 bytes at 192000 bytes/s: 3000 chunks per second.
      {"W3", "audio only, 64-byte chunks", Orvella::NoVideo, false, 0, 0, 0, 3000000, 1000000,
       20000, 2000},
  };
  return all;
}

const Workload* FindWorkload(const std::string& name) {
  for (const Workload& w : AllWorkloads())
    if (w.name == name) return &w;
  return nullptr;
}

}  // namespace bench
