/*
 * Reads stream properties straight out of the stored format bytes and derives counts and timing
 * from them. The accessors go through U16At and U32At, so a short format yields zeros instead of a
 * read past its end, and timing() relies on that to classify it.
 */
#include "stream_description.h"

#include "../base/avi_format.h"
#include "../base/le_bytes.h"

namespace orvella {

namespace {
// Fields read from format bytes that may be shorter than the structure:
// what is missing reads as 0.
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 2 ? GetU16(&b[at]) : 0;
}
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 4 ? GetU32(&b[at]) : 0;
}
}  // namespace

int32_t VideoDescription::width() const { return static_cast<int32_t>(U32At(format, 4)); }
int32_t VideoDescription::height() const { return static_cast<int32_t>(U32At(format, 8)); }
uint32_t VideoDescription::compression() const { return U32At(format, 16); }
uint32_t VideoDescription::imageSize() const { return U32At(format, 20); }

uint16_t AudioDescription::tag() const { return U16At(format, 0); }
uint16_t AudioDescription::channels() const { return U16At(format, 2); }
uint32_t AudioDescription::samplesPerSec() const { return U32At(format, 4); }
uint32_t AudioDescription::avgBytesPerSec() const { return U32At(format, 8); }
uint16_t AudioDescription::blockAlign() const { return U16At(format, 12); }
uint16_t AudioDescription::bitsPerSample() const { return U16At(format, 14); }

AudioTiming AudioDescription::timing() const {
  // Checked first, so a stream with frameSamples set counts frames whatever its tag says.
  if (frameSamples != 0) return AudioTiming::kFrames;
  // The formats the C++ interface takes keep the fields they always had.
  uint16_t t = tag();
  // With zero channels or bits there is no sample frame to count, so such a format falls back to
  // blocks.
  if ((t == kWaveFormatPcm || t == kWaveFormatExtensible) && channels() != 0 &&
      bitsPerSample() != 0)
    return AudioTiming::kPcm;
  return AudioTiming::kBlocks;
}

uint8_t StreamCount(const StreamDescription& d) {
  return static_cast<uint8_t>(d.audio.size() + (d.hasVideo ? 1 : 0));
}

const AudioDescription& AudioOf(const StreamDescription& d, uint8_t stream) {
  // Video, when present, is stream 0, so stream 1 is then audio[0].
  return d.audio[d.hasVideo ? stream - 1u : stream];
}

uint32_t MicroSecondsPerFrame(const StreamDescription& d) {
  // A zero rate is taken as 1 to avoid dividing by zero. Adding num / 2 rounds to nearest:
  // 30000/1001 gives 33367.
  uint64_t num = d.rateNum ? d.rateNum : 1;
  return Saturate32((uint64_t(1000000) * d.rateDen + num / 2) / num);
}

uint32_t FramesPerSegment(const StreamDescription& d) {
  uint64_t den = d.rateDen ? d.rateDen : 1;
  // The sum is 64-bit, so it can't wrap. For 30000/1001, 31000 / 1001 is 30, times 500 is 15000.
  return Saturate32((d.rateNum + den - 1) / den * 500u);
}

}  // namespace orvella
