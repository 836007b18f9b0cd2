/*
 * Builds the format bytes of an audio stream by appending one field after another, so the order of
 * the Put calls is the layout. Each codec's builder starts from the same 18-byte header, whose
 * last field states how many bytes the builder must append after it: 22 for extensible PCM, 12 for
 * MP3, none for G.711 and AC-3.
 */
#include "wave_format.h"

namespace avicapture {

namespace {

void Put16(std::vector<uint8_t>* out, unsigned v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

// Low half first: 0x12345678 comes out as 78 56 34 12.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<uint8_t> WaveFormatEx(unsigned tag, unsigned channels, uint32_t rate,
                                  uint32_t bytesPerSecond, unsigned blockAlign, unsigned bits,
                                  unsigned extra) {
  std::vector<uint8_t> f;
  Put16(&f, tag);
  Put16(&f, channels);
  Put32(&f, rate);
  Put32(&f, bytesPerSecond);
  Put16(&f, blockAlign);
  Put16(&f, bits);
  Put16(&f, extra);
  return f;
}

}  // namespace

std::vector<uint8_t> ExtensiblePcmFormat(const AudioOption& a) {
  // Indexed by channel count. Mono and stereo state mask 0, as does a count above 8.
  static const unsigned kMasks[9] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  // Samples take whole bytes: 20 bits in stereo give container 3 and block 6, so the header says
  // 24 bits and the field after it the 20 valid ones.
  const unsigned container = (a.bits + 7) / 8, block = a.channels * container;
  std::vector<uint8_t> f =
      WaveFormatEx(0xFFFE, a.channels, a.rate, block * a.rate, block, container * 8, 22);
  Put16(&f, a.bits);
  Put32(&f, a.channels <= 8 ? kMasks[a.channels] : 0);
  // KSDATAFORMAT_SUBTYPE_PCM
  static const uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  f.insert(f.end(), kPcm, kPcm + 16);
  return f;
}

std::vector<uint8_t> G711Format(const AudioOption& a) {
  return WaveFormatEx(a.codec == AudioCodec::kAlaw ? 6 : 7, a.channels, a.rate,
                      a.channels * a.rate, a.channels, 8, 0);
}

std::vector<uint8_t> Mp3Format(const AudioFrame& first, bool vbr) {
  std::vector<uint8_t> f = WaveFormatEx(0x55, first.channels, first.rate, first.bitrate / 8,
                                        vbr ? first.samples : 1, 0, 12);
  Put16(&f, 1);            // wID: MPEGLAYER3_ID_MPEG
  Put32(&f, 2);            // fdwFlags: MPEGLAYER3_FLAG_PADDING_OFF
  Put16(&f, first.bytes);  // nBlockSize
  Put16(&f, 1);            // nFramesPerBlock
  Put16(&f, 0);            // nCodecDelay
  return f;
}

std::vector<uint8_t> Ac3Format(const AudioFrame& first) {
  return WaveFormatEx(0x2000, first.channels, first.rate, first.bitrate / 8, first.bytes, 0, 0);
}

}  // namespace avicapture
