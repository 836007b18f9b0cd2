#include "mpeg_audio_splitter.h"

#include <string.h>

namespace avicapture {

namespace {

// kbit/s by bitrate index: MPEG-1 layer III, then MPEG-2 and 2.5 layer III.
const unsigned kBitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
const unsigned kRates[3] = {44100, 48000, 32000};

}  // namespace

// version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (the header's two bits).
bool MpegAudioSplitter::Parse(AudioFrame* f, unsigned* version) const {
  const uint8_t* h = in_.data();
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  unsigned v = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  unsigned bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (v == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3) return false;
  const bool mpeg1 = v == 3;
  f->rate = kRates[rate] >> (mpeg1 ? 0 : v == 2 ? 1 : 2);
  if (version_ != 4 && (v != version_ || f->rate != rate_)) return false;
  f->bitrate = kBitrates[mpeg1 ? 0 : 1][bitrate] * 1000;
  f->samples = mpeg1 ? 1152 : 576;
  f->channels = (h[3] >> 6) == 3 ? 1 : 2;
  f->bytes = f->samples / 8 * f->bitrate / f->rate + padding;
  *version = v;
  return true;
}

const uint8_t* MpegAudioSplitter::Tag(unsigned version, unsigned channels) const {
  // The tag sits where the side information ends.
  size_t side = version == 3 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
  const uint8_t* d = in_.data() + 4 + side;
  if (in_.size() < 4 + side + 4 || frame_.bytes > 0) return 0;
  return !memcmp(d, "Xing", 4) || !memcmp(d, "Info", 4) ? d : 0;
}

Split MpegAudioSplitter::Next(std::vector<uint8_t>* frame, bool* key) {
  *key = true;
  for (;;) {
    if (!in_.Have(10)) return Ended("MP3");
    const uint8_t* d = in_.data();
    if (!memcmp(d, "ID3", 3)) {
      // ID3v2: a ten-byte header, a syncsafe size, and a footer when flagged.
      size_t size = size_t(d[6] & 0x7F) << 21 | size_t(d[7] & 0x7F) << 14 |
                    size_t(d[8] & 0x7F) << 7 | size_t(d[9] & 0x7F);
      size += 10 + ((d[5] & 0x10) ? 10 : 0);
      while (size > 0 && in_.Have(1)) {
        size_t n = size < in_.size() ? size : in_.size();
        Skip(n);
        size -= n;
      }
      continue;
    }
    if (!memcmp(d, "TAG", 3) && in_.Have(128)) {  // ID3v1, 128 bytes
      Skip(128);
      continue;
    }
    AudioFrame f;
    unsigned version;
    if (!Parse(&f, &version)) {
      Skip(1);
      continue;
    }
    if (!in_.Have(f.bytes)) return Ended("MP3");
    if (const uint8_t* tag = Tag(version, f.channels)) {
      taggedVbr_ = !memcmp(tag, "Xing", 4);
      Skip(f.bytes);  // decodes to silence that no reader counts
      continue;
    }
    version_ = version;
    rate_ = f.rate;
    frame_ = f;
    Take(f.bytes, frame);
    return Split::kFrame;
  }
}

}  // namespace avicapture
