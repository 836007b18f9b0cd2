#include "audio_format_check.h"

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "pcm_format.h"
#include "stream_description.h"

namespace orvella {

const char* CheckAudioFormat(const uint8_t* f, uint32_t size, uint32_t frameSamples) {
  if (size < kWaveFormatExSize)
    return "an audio format is a WAVEFORMATEX of 18 bytes or more";
  const uint16_t tag = GetU16(f), channels = GetU16(f + 2), blockAlign = GetU16(f + 12),
                 bits = GetU16(f + 14), cbSize = GetU16(f + 16);
  const uint32_t rate = GetU32(f + 4), avgBytes = GetU32(f + 8);
  if (cbSize != size - kWaveFormatExSize)
    return "the format's cbSize must count the bytes after its first 18";
  if (tag == kWaveFormatExtensible && cbSize < kMaxExtensibleCbSize)
    return "a WAVEFORMATEXTENSIBLE has cbSize 22 or more";
  // Each of these ends as a divisor or a rate readers divide by.
  if (channels == 0) return "the format has no channel (nChannels 0)";
  if (rate == 0) return "the format has no sample rate (nSamplesPerSec 0)";
  if (avgBytes == 0) return "the format has no byte rate (nAvgBytesPerSec 0)";
  if (blockAlign == 0) return "the format has no block size (nBlockAlign 0)";
  if (frameSamples == 0 && tag == kWaveFormatPcm && bits == 0)
    return "PCM needs its sample size (wBitsPerSample 0)";
  // The stream header counts PCM in blocks of nBlockAlign bytes while its
  // length counts sample frames of nChannels x wBitsPerSample bits: they
  // must be the same thing, or the two durations disagree.
  if (frameSamples == 0 && (tag == kWaveFormatPcm || tag == kWaveFormatExtensible) && bits != 0 &&
      uint32_t(blockAlign) * 8u != uint32_t(channels) * bits)
    return "PCM's nBlockAlign must be nChannels x wBitsPerSample / 8";
  if (frameSamples == 0 && (tag == kWaveFormatPcm || tag == kWaveFormatExtensible) && bits != 0 &&
      !FieldsHoldTheirValues(channels, bits, rate, blockAlign))
    return "the format's rates do not fit the stream header's 32-bit fields";
  return 0;
}

}  // namespace orvella
