#include "pattern.h"

#include <math.h>
#include <string.h>

namespace avicapture {

namespace {

// 3 x 5 digit glyphs, top row first, bit 14 the top-left pixel.
const uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                              0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
const unsigned kCounterDigits = 6;

// BT.601, studio range.
uint8_t Luma(const uint8_t* p) {
  // White gives ((220 * 255 + 128) >> 8) + 16 = 235 and black gives 16, the two ends of the range.
  return uint8_t(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
}
uint8_t ChromaU(const uint8_t* p) {
  // The weights sum to zero, so any grey gives 128; pure blue reaches 240.
  return uint8_t(((-38 * p[0] - 74 * p[1] + 112 * p[2] + 128) >> 8) + 128);
}
uint8_t ChromaV(const uint8_t* p) {
  return uint8_t(((112 * p[0] - 94 * p[1] - 18 * p[2] + 128) >> 8) + 128);
}

}  // namespace

VideoPattern::VideoPattern(Orvella::MediaType type, unsigned width, unsigned height,
                           size_t frameBytes)
    : type_(type),
      width_(width),
      height_(height),
      frameBytes_(frameBytes),
      rgb_(size_t(width) * height * 3) {}

void VideoPattern::Paint(uint64_t frame) {
  const unsigned w = width_, h = height_;
  // A 640-wide picture moves 10 pixels a frame and repeats after 64 frames; widths below 64 still
  // move by 1.
  const unsigned step = w / 64 > 0 ? w / 64 : 1;
  const unsigned shift = static_cast<unsigned>((frame * step) % w);
  uint8_t* row = &rgb_[0];
  // All rows are alike before the counter, so one is computed and copied down. At w = 640 each bar
  // is 80 pixels wide.
  for (unsigned x = 0; x < w; ++x) memcpy(row + 3 * x, kBars[uint64_t((x + shift) % w) * 8 / w], 3);
  for (unsigned y = 1; y < h; ++y) memcpy(&rgb_[size_t(y) * w * 3], row, size_t(w) * 3);

  // The frame number, white on a black box in the top-left corner.
  unsigned s = (w < h ? w : h) / 40;
  // s is the side of one glyph pixel, 12 at 640 x 480; zero would divide by zero below.
  if (s == 0) s = 1;
  char text[kCounterDigits];
  uint64_t n = frame;
  // Filled from the last digit, so only the low six survive: 1234567 shows as 234567.
  for (unsigned i = kCounterDigits; i-- > 0; n /= 10) text[i] = char('0' + n % 10);
  const unsigned boxW = kCounterDigits * 4 * s + 3 * s, boxH = 9 * s;
  for (unsigned y = s; y < s + boxH && y < h; ++y) {
    for (unsigned x = s; x < s + boxW && x < w; ++x) {
      unsigned gx = (x - 2 * s) / s, gy = (y - 3 * s) / s;  // glyph pixel; wraps below 0
      bool lit = false;
      // The tests on x and y reject the wrapped gx and gy of the margin. A digit takes four
      // columns, the fourth being the blank gap.
      if (x >= 2 * s && y >= 3 * s && gy < 5 && gx < kCounterDigits * 4 && gx % 4 < 3) {
        unsigned glyph = kDigits[text[gx / 4] - '0'];
        lit = (glyph >> (14 - (gy * 3 + gx % 4))) & 1;
      }
      memset(&rgb_[(size_t(y) * w + x) * 3], lit ? 255 : 0, 3);
    }
  }
}

void VideoPattern::Render(uint64_t frame, uint8_t* out) {
  Paint(frame);
  const unsigned w = width_, h = height_;
  switch (type_) {
    case Orvella::YUY2:
    case Orvella::UYVY: {
      // Per pixel: its luma, and U on even columns, V on odd ones.
      const size_t luma = type_ == Orvella::YUY2 ? 0 : 1;
      for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
          const uint8_t* p = Pixel(x, y);
          uint8_t* o = out + (size_t(y) * w + x) * 2;
          o[luma] = Luma(p);
          o[1 - luma] = x % 2 == 0 ? ChromaU(p) : ChromaV(p);
        }
      }
      break;
    }
    case Orvella::YV12: {
      // Y plane, then V and U planes at half resolution; odd sizes get
      // whatever room the packed size leaves them.
      const size_t planeY = size_t(w) * h;
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) out[size_t(y) * w + x] = Luma(Pixel(x, y));
      const size_t chroma = (frameBytes_ - planeY) / 2;
      const unsigned cw = (w + 1) / 2;
      uint8_t* v = out + planeY;
      uint8_t* u = v + chroma;
      for (size_t i = 0; i < chroma; ++i) {
        unsigned cx = unsigned(i % cw) * 2, cy = unsigned(i / cw) * 2;
        const uint8_t* p = Pixel(cx < w ? cx : w - 1, cy < h ? cy : h - 1);
        v[i] = ChromaV(p);
        u[i] = ChromaU(p);
      }
      if ((frameBytes_ - planeY) % 2) out[frameBytes_ - 1] = 128;
      break;
    }
    case Orvella::RGB32:
    default: {
      // BI_RGB rows are stored bottom-up, blue first, as long as the frame
      // makes them (padded to 4 bytes through the C interface).
      const unsigned bytes = type_ == Orvella::RGB32 ? 4 : 3;
      const size_t stride = h ? frameBytes_ / h : 0;
      for (unsigned y = 0; y < h; ++y) {
        uint8_t* o = out + size_t(h - 1 - y) * stride;
        for (unsigned x = 0; x < w; ++x, o += bytes) {
          const uint8_t* p = Pixel(x, y);
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          if (bytes == 4) o[3] = 255;
        }
      }
      break;
    }
  }
}

Tone::Tone(unsigned channels, unsigned rate, unsigned bits, unsigned blockAlign, unsigned frequency)
    : channels_(channels),
      rate_(rate),
      bytesPerSample_(0),
      blockAlign_(blockAlign),
      frequency_(frequency) {
  // Bytes per sample come from the block: 6 bytes for 2 channels give 3. No channels, a block that
  // does not divide evenly or samples over 4 bytes leave bytesPerSample_ at 0, which Render takes
  // as silence.
  unsigned container = channels ? blockAlign / channels : 0;
  if (container >= 1 && container <= 4 && container * channels == blockAlign &&
      (bits % 8 == 0 || container * 8 >= bits))
    bytesPerSample_ = container;
}

void Tone::Render(uint64_t firstFrame, uint32_t frames, uint8_t* out) const {
  if (bytesPerSample_ == 0) {
    FillSilence(channels_, blockAlign_, size_t(frames) * blockAlign_, out);
    return;
  }
  const double kPi = 3.14159265358979323846;
  // Largest positive sample, 32767 for two bytes; the tone peaks at a quarter of it.
  const double full = double((1ull << (bytesPerSample_ * 8 - 1)) - 1);
  for (uint32_t i = 0; i < frames; ++i) {
    // The phase from the sample index modulo the rate keeps the tone exact
    // over hours of samples.
    uint64_t n = (firstFrame + i) % rate_;
    double value = 0.25 * sin(2 * kPi * double(frequency_) * double(n) / double(rate_));
    int64_t sample = llround(value * full);
    if (bytesPerSample_ == 1) sample += 128;  // 8-bit PCM is unsigned
    // Every channel gets the same sample, low byte first. The unsigned cast keeps the two's
    // complement bits, so -2 in two bytes is FE FF.
    for (unsigned c = 0; c < channels_; ++c)
      for (unsigned b = 0; b < bytesPerSample_; ++b) *out++ = uint8_t(uint64_t(sample) >> (8 * b));
  }
}

void FillSilence(unsigned channels, unsigned blockAlign, size_t bytes, uint8_t* out) {
  memset(out, blockAlign == channels ? 0x80 : 0, bytes);
}

}  // namespace avicapture
