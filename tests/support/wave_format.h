// A WAVEFORMATEXTENSIBLE of PCM samples, filled in as a capture program
// fills it: the block and byte rate from the channels and the sample size,
// every bit valid, the PCM subformat.
#ifndef ORVELLA_TESTS_SUPPORT_WAVE_FORMAT_H
#define ORVELLA_TESTS_SUPPORT_WAVE_FORMAT_H

#include <stdint.h>
#include <string.h>

#include "orvella.h"

namespace orvella_test {

inline WAVEFORMATEXTENSIBLE PcmExtensible(unsigned channels, uint32_t rate, unsigned bits,
                                          uint32_t channelMask) {
  WAVEFORMATEXTENSIBLE f;
  memset(&f, 0, sizeof f);
  f.Format.wFormatTag = 0xFFFE;
  f.Format.nChannels = static_cast<unsigned short>(channels);
  f.Format.nSamplesPerSec = rate;
  f.Format.nBlockAlign = static_cast<unsigned short>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.wBitsPerSample = static_cast<unsigned short>(bits);
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = static_cast<unsigned short>(bits);
  f.dwChannelMask = channelMask;
  // KSDATAFORMAT_SUBTYPE_PCM
  f.SubFormat.Data1 = 1;
  f.SubFormat.Data3 = 0x10;
  const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  memcpy(f.SubFormat.Data4, tail, 8);
  return f;
}

}  // namespace orvella_test

#endif  // ORVELLA_TESTS_SUPPORT_WAVE_FORMAT_H
