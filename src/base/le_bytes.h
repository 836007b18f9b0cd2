// Little-endian field packing: every chunk is formed through these, so no
// layout depends on the host's structs or byte order.
#ifndef ORVELLA_BASE_LE_BYTES_H
#define ORVELLA_BASE_LE_BYTES_H

#include <stdint.h>
#include <string.h>

namespace orvella {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A value for a 32-bit field that cannot hold every value: the largest it
// can.
inline uint32_t Saturate32(uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

inline void PutFourCC(uint8_t* p, const char* code) { memcpy(p, code, 4); }

// A chunk or list header: code and size, then for a list its type.
inline void PutChunkHeader(uint8_t* p, const char* code, uint32_t size) {
  PutFourCC(p, code);
  PutU32(p + 4, size);
}

inline void PutListHeader(uint8_t* p, const char* code, uint32_t size,
                          const char* type) {
  PutChunkHeader(p, code, size);
  PutFourCC(p + 8, type);
}

inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace orvella

#endif
