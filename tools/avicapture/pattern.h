// The built-in test source: moving colour bars with the frame number burnt
// in, in every raw media type, and a tone per audio stream.
#ifndef AVICAPTURE_PATTERN_H
#define AVICAPTURE_PATTERN_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "orvella.h"

namespace avicapture {

class VideoPattern {
 public:
  // frameBytes is the library's frame size for the type and size.
  VideoPattern(Orvella::MediaType type, unsigned width, unsigned height, size_t frameBytes);
  void Render(uint64_t frame, uint8_t* out);

 private:
  void Paint(uint64_t frame);
  const uint8_t* Pixel(unsigned x, unsigned y) const { return &rgb_[(size_t(y) * width_ + x) * 3]; }

  Orvella::MediaType type_;
  unsigned width_;
  unsigned height_;
  size_t frameBytes_;
  std::vector<uint8_t> rgb_;  // top-down RGB canvas
};

// A sine tone on every channel of one PCM stream, continuous across chunks.
// Sample sizes other than 8, 16, 24 and 32 bits give silence.
class Tone {
 public:
  Tone(unsigned channels, unsigned rate, unsigned bits, unsigned blockAlign, unsigned frequency);
  void Render(uint64_t firstFrame, uint32_t frames, uint8_t* out) const;

 private:
  unsigned channels_;
  unsigned rate_;
  unsigned bytesPerSample_;  // 0: silence
  unsigned blockAlign_;
  unsigned frequency_;
};

// Silence in a PCM stream: 0x80 for one-byte (unsigned) samples, else 0.
void FillSilence(unsigned channels, unsigned blockAlign, size_t bytes, uint8_t* out);

}  // namespace avicapture

#endif
