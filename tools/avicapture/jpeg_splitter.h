// Frames of Motion JPEG: concatenated JPEG images, each from its SOI marker
// to its EOI marker, walked segment by segment so that bytes inside a
// segment are never taken for a marker. Bytes between images are skipped.
#ifndef AVICAPTURE_JPEG_SPLITTER_H
#define AVICAPTURE_JPEG_SPLITTER_H

#include "frame_splitter.h"

namespace avicapture {

class JpegSplitter : public FrameSplitter {
 public:
  using FrameSplitter::FrameSplitter;
  Split Next(std::vector<uint8_t>* frame, bool* key) override;
  // The size in the last frame's start-of-frame segment; 0 before one.
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }

 private:
  // The end of the image starting at the window's start (after its SOI):
  // the offset past its EOI, or 0 when it is broken (a new SOI inside, a
  // segment too short) and -1 when the input ended first.
  long long ImageEnd();

  unsigned width_ = 0;
  unsigned height_ = 0;
};

}  // namespace avicapture

#endif
