// The dwFlags of a closed file's "idx1" records, read straight from the
// bytes, apart from the validator: in OpenDML files the validator takes key
// frames from the standard indexes, and the legacy index must agree too.
#ifndef ORVELLA_TESTS_IDX1_FLAGS_H
#define ORVELLA_TESTS_IDX1_FLAGS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace orvella_test {

const uint32_t kAviifKeyFrame = 0x10;

// The flags of each sample chunk's record in the first RIFF segment's
// "idx1", in record order ("rec " records skipped); empty without one.
inline std::vector<uint32_t> Idx1Flags(const uint8_t* data, size_t size) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  std::vector<uint32_t> flags;
  if (size < 12 || memcmp(data, "RIFF", 4) != 0) return flags;
  const size_t end = u32(4) > size - 8 ? size : 8 + static_cast<size_t>(u32(4));
  for (size_t at = 12; at + 8 <= end;) {
    const size_t body = u32(at + 4);
    if (memcmp(data + at, "idx1", 4) == 0) {
      for (size_t r = at + 8; r + 16 <= at + 8 + body && r + 16 <= end; r += 16)
        if (memcmp(data + r, "rec ", 4) != 0) flags.push_back(u32(r + 4));
      break;
    }
    if (body > end - at - 8) break;
    at += 8 + body + (body & 1);
  }
  return flags;
}

}  // namespace orvella_test

#endif
