/*
 * Splits a byte stream into AC-3 frames: the header at the front of the buffer gives the frame's
 * length, and one that does not fit costs a single byte before the next try.
 */
#include "ac3_splitter.h"

namespace avicapture {

namespace {

const unsigned kKbits[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                             192, 224, 256, 320, 384, 448, 512, 576, 640};
const unsigned kRates[3] = {48000, 44100, 32000};
const unsigned kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};  // by acmod

}  // namespace

Split Ac3Splitter::Next(std::vector<uint8_t>* frame, bool* key) {
  *key = true;
  for (;;) {
    if (!in_.Have(8)) return Ended("AC-3");
    const uint8_t* d = in_.data();
    unsigned fscod = d[4] >> 6, code = d[4] & 0x3F, bsid = d[5] >> 3;
    // Each bit rate has two codes, so a code of 38 or more would index past the 19 entries of
    // kKbits.
    if (d[0] != 0x0B || d[1] != 0x77 || fscod == 3 || code >= 38) {
      Skip(1);
      continue;
    }
    if (bsid > 10) {
      error_ = "the stream is E-AC-3, not AC-3";
      return Split::kError;
    }
    AudioFrame f;
    f.rate = kRates[fscod];
    f.bitrate = kKbits[code / 2] * 1000;
    f.samples = 1536;
    // 16-bit words: 2 per kbit/s at 48 kHz, 3 at 32 kHz; at 44.1 kHz the odd
    // codes add one word.
    unsigned words = fscod == 0   ? kKbits[code / 2] * 2
                     : fscod == 2 ? kKbits[code / 2] * 3
                                  : kKbits[code / 2] * 1000 * 1536 / 44100 / 16 + (code & 1);
    f.bytes = words * 2;
    // lfeon follows acmod and the mix levels that acmod implies.
    unsigned acmod = d[6] >> 5, bit = 3;
    // With acmod 7 both levels are present: bit is 3 + 2 + 2 = 7, the lowest bit of d[6], and if
    // it is set the 5 channels become 6.
    if ((acmod & 1) && acmod != 1) bit += 2;
    if (acmod & 4) bit += 2;
    if (acmod == 2) bit += 2;
    unsigned bits = unsigned(d[6]) << 8 | d[7];
    f.channels = kChannels[acmod] + ((bits >> (15 - bit)) & 1);
    // After the first frame, a header with another rate is taken for a chance match inside other
    // data.
    if (frame_.rate != 0 && f.rate != frame_.rate) {
      Skip(1);
      continue;
    }
    if (!in_.Have(f.bytes)) return Ended("AC-3");
    frame_ = f;
    Take(f.bytes, frame);
    return Split::kFrame;
  }
}

}  // namespace avicapture
