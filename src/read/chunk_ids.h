// What a chunk id names, for every reader of this tree: sample chunks are
// two digits (the stream) and two lowercase letters ("db" and "dc" video,
// "wb" audio, "tx" text, "pc" palette changes), standard index chunks "ix"
// and two digits.
#ifndef ORVELLA_READ_CHUNK_IDS_H
#define ORVELLA_READ_CHUNK_IDS_H

#include <stdint.h>

namespace orvella {
namespace read {

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsLower(uint8_t c) { return c >= 'a' && c <= 'z'; }

// The stream a sample chunk id names (0 to 99), or -1.
inline int SampleStream(const uint8_t* id) {
  if (!IsDigit(id[0]) || !IsDigit(id[1]) || !IsLower(id[2]) || !IsLower(id[3])) return -1;
  return (id[0] - '0') * 10 + (id[1] - '0');
}

// A video frame's code: uncompressed ("db") or compressed ("dc"); writers
// use either for either.
inline bool IsVideoCode(const uint8_t* id) { return id[2] == 'd' && (id[3] == 'b' || id[3] == 'c'); }

inline bool IsStandardIndexId(const uint8_t* id) {
  return id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3]);
}

}  // namespace read
}  // namespace orvella

#endif
