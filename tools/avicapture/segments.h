// Segments of an OpenDML file: an estimate while writing, the count after.
#ifndef AVICAPTURE_SEGMENTS_H
#define AVICAPTURE_SEGMENTS_H

#include <stdint.h>

#include <string>

#include "options.h"

namespace avicapture {

// The library does not report its segments; this follows its rollover rule
// (2 GiB with room for one more largest chunk, or 15000 / 12500 counted
// chunks) closely enough for the progress line. The summary counts the real
// ones in the file.
class SegmentEstimate {
 public:
  // reserve: the largest chunk of any stream, its header included.
  SegmentEstimate(const Options& o, uint64_t reserve)
      : openDml_(o.openDml),
        reserve_(reserve),
        framesPerSegment_(o.ntsc ? 15000 : 12500),
        streams_(unsigned(o.audio.size()) + HasVideo(o)) {
    countFrames_ = true;
    for (const auto& a : o.audio) countFrames_ = countFrames_ && a.chunkRate == 0;
  }
  // One chunk of size data bytes written to stream.
  void Add(uint32_t size, unsigned stream);
  unsigned segments() const { return segments_; }

 private:
  bool openDml_;
  bool countFrames_;
  uint64_t reserve_;
  uint32_t framesPerSegment_;
  unsigned streams_;
  unsigned segments_ = 1;
  uint32_t counted_ = 0;
  uint64_t entries_ = 0;
  uint64_t end_ = 4096;
  uint64_t limit_ = 0x7FFFFFFFull;
};

// Counts the RIFF segments of a closed file by walking its top-level chunks.
bool CountSegments(const std::string& path, unsigned* segments, uint64_t* length);

}  // namespace avicapture

#endif
