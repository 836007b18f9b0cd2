/*
 * Builds a PCM format from a channel count, rate and sample size, and refuses values its 16 and
 * 32-bit fields can't hold.
 */
#include "pcm_format.h"

#include "../base/avi_format.h"

namespace orvella {

bool FieldsHoldTheirValues(uint32_t channels, uint32_t bitsPerSample, uint64_t samplesPerSec,
                           uint64_t blockAlign) {
  const uint64_t bitsPerFrame = static_cast<uint64_t>(channels) * bitsPerSample;
  // The rate is checked before it is multiplied, so the products after it can't overflow 64 bits
  // for a 16-bit blockAlign.
  return bitsPerFrame / 8 <= 0xFFFFu && samplesPerSec <= 0xFFFFFFFFu &&
         bitsPerFrame * samplesPerSec / 8 <= 0xFFFFFFFFu &&
         blockAlign * samplesPerSec <= 0xFFFFFFFFu;
}

bool MakePcmFormat(uint32_t channels, uint64_t samplesPerSec, uint32_t bitsPerSample,
                   WaveFormat* format) {
  // A zero here would give readers a zero rate and make every length
  // computed at close divide by zero.
  if (channels > 0xFFFFu || bitsPerSample > 0xFFFFu) return false;
  // The cast may cut off high bits, but FieldsHoldTheirValues then refuses the uncut value. One
  // channel of 4 bits gives 0 and is refused too.
  uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  if (channels == 0 || bitsPerSample == 0 || samplesPerSec == 0 || blockAlign == 0 ||
      !FieldsHoldTheirValues(channels, bitsPerSample, samplesPerSec, blockAlign))
    return false;
  format->wFormatTag = kWaveFormatPcm;
  format->nChannels = static_cast<uint16_t>(channels);
  format->nSamplesPerSec = static_cast<uint32_t>(samplesPerSec);
  // Taken from bits, not from blockAlign, which is rounded down: one 12-bit channel at 8000 gives
  // 12000 here, with a blockAlign of 1.
  format->nAvgBytesPerSec =
      static_cast<uint32_t>(static_cast<uint64_t>(channels) * bitsPerSample * samplesPerSec / 8);
  format->nBlockAlign = blockAlign;
  format->wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
  format->cbSize = 0;
  return true;
}

}  // namespace orvella
