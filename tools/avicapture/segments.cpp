#include "segments.h"

#include <string.h>

#include <fstream>

namespace avicapture {

void SegmentEstimate::Add(uint32_t size, unsigned stream) {
  end_ += 8ull + size + (size & 1);  // odd chunks take a pad byte
  ++entries_;
  if (!openDml_) return;
  // One audio stream's chunks count the frames: the last one's.
  if (countFrames_ && stream != 0 && stream + 1 == streams_) ++counted_;
  uint64_t t = end_ + 32ull * streams_ + entries_ * (segments_ == 1 ? 24ull : 8ull);
  if (counted_ == framesPerSegment_ || t + reserve_ > limit_) {
    ++segments_;
    counted_ = 0;
    entries_ = 0;
    limit_ = t + 0x7FFFFFFFull;
    end_ = t + 2048;
  }
}

// Segments of older files may end at an odd size without a pad byte, so a
// pad byte is accepted but not required.
bool CountSegments(const std::string& path, unsigned* segments, uint64_t* length) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  *length = uint64_t(in.tellg());
  *segments = 0;
  bool odd = false;
  for (uint64_t at = 0; at < *length;) {
    unsigned char head[8];
    in.seekg(std::streamoff(at));
    bool riff = in.read(reinterpret_cast<char*>(head), 8) && memcmp(head, "RIFF", 4) == 0;
    if (!riff && odd && at + 1 < *length) {
      odd = false;
      ++at;
      in.clear();
      continue;
    }
    if (!riff) return false;
    uint32_t size = head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
    ++*segments;
    at += 8ull + size;
    odd = size & 1;
    if (at > *length + (odd ? 1 : 0)) return false;
  }
  return *segments > 0;
}

}  // namespace avicapture
