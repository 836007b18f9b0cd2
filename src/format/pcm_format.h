// The PCM format of a channel count, rate and sample size, and the field
// widths any audio format must respect.
#ifndef ORVELLA_FORMAT_PCM_FORMAT_H
#define ORVELLA_FORMAT_PCM_FORMAT_H

#include <stdint.h>

#include "format_headers.h"

namespace orvella {

// Whether a format's block alignment (16 bits) and its byte rates (32 bits,
// and dwRate = nBlockAlign x nSamplesPerSec in the stream header) can hold
// the values the channels, sample size and rate give.
bool FieldsHoldTheirValues(uint32_t channels, uint32_t bitsPerSample, uint64_t samplesPerSec,
                           uint64_t blockAlign);

// An 18-byte WAVEFORMATEX, tag 1. False for a zero channel count, sample
// size, rate or block alignment, or fields too narrow for the values.
bool MakePcmFormat(uint32_t channels, uint64_t samplesPerSec, uint32_t bitsPerSample,
                   WaveFormat* format);

}  // namespace orvella

#endif
