// What the killed capture writes: tiny PAL video and an 8-bit audio stream
// whose declared chunk (one per 1000 s) leaves each segment some 40 KB, so a
// few hundred samples roll over several times. Video chunks are whole 4x2
// frames, audio sizes odd and even; the bytes start with the sample
// number.
#ifndef ORVELLA_TESTS_RECOVERY_KILL_SAMPLES_H
#define ORVELLA_TESTS_RECOVERY_KILL_SAMPLES_H

#include <stdint.h>

#include <vector>

#include "orvella.h"

namespace recovery_test {

const uint32_t kKillSamples = 800;

inline Orvella::Param* KillParam() {
  Orvella::Param* p = CreateParam(Orvella::YUY2, false, 4, 2, true);
  if (p && !p->SetAudioParam(1, 2147440, 8, 1)) {
    p->Release();
    return 0;
  }
  return p;
}

inline uint8_t KillStream(uint32_t i) { return static_cast<uint8_t>(i % 2); }
inline uint32_t KillSize(uint32_t i) { return KillStream(i) == 0 ? 16 : 1 + (i * 97 + 13) % 800; }
inline std::vector<uint8_t> KillBytes(uint32_t i) {
  std::vector<uint8_t> b(KillSize(i));
  for (size_t j = 0; j < b.size(); ++j)
    b[j] = j < 4 ? static_cast<uint8_t>(i >> (8 * j)) : static_cast<uint8_t>(i * 5 + j * 11 + 3);
  return b;
}

}  // namespace recovery_test

#endif
