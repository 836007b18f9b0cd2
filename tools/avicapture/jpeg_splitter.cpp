#include "jpeg_splitter.h"

#include <string.h>

namespace avicapture {

namespace {

bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Start-of-frame markers of every coding process (C4, C8 and CC are other
// segments).
bool IsStartOfFrame(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

long long JpegSplitter::ImageEnd() {
  size_t pos = 2;
  for (;;) {
    if (!in_.Have(pos + 2)) return -1;
    const uint8_t* d = in_.data();
    if (d[pos] != 0xFF) return 0;
    uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++pos;
      continue;
    }
    if (marker == 0xD9) return static_cast<long long>(pos + 2);
    if (marker == 0xD8) return 0;
    if (IsStandalone(marker)) {
      pos += 2;
      continue;
    }
    if (!in_.Have(pos + 4)) return -1;
    d = in_.data();
    size_t length = size_t(d[pos + 2]) << 8 | d[pos + 3];
    if (length < 2) return 0;
    if (IsStartOfFrame(marker)) {
      if (length < 7 || !in_.Have(pos + 9)) return length < 7 ? 0 : -1;
      d = in_.data();
      height_ = unsigned(d[pos + 5]) << 8 | d[pos + 6];
      width_ = unsigned(d[pos + 7]) << 8 | d[pos + 8];
    }
    pos += 2 + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data: FF is followed by 00 (a stuffed byte) or a
    // restart marker inside it; anything else is the next marker.
    for (;;) {
      if (!in_.Have(pos + 2)) return -1;
      d = in_.data();
      const void* ff = memchr(d + pos, 0xFF, in_.size() - pos - 1);
      if (!ff) {
        pos = in_.size() - 1;
        continue;
      }
      pos = static_cast<const uint8_t*>(ff) - d;
      uint8_t next = d[pos + 1];
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      pos += 2;
    }
  }
}

Split JpegSplitter::Next(std::vector<uint8_t>* frame, bool* key) {
  *key = true;
  for (;;) {
    while (in_.Have(2) && !(in_.data()[0] == 0xFF && in_.data()[1] == 0xD8)) {
      const void* ff = memchr(in_.data() + 1, 0xFF, in_.size() - 1);
      Skip(ff ? static_cast<const uint8_t*>(ff) - in_.data() : in_.size() - 1);
    }
    if (in_.size() < 2) return Ended("JPEG");
    long long end = ImageEnd();
    if (end > 0) {
      Take(size_t(end), frame);
      return Split::kFrame;
    }
    if (end < 0) return Ended("JPEG");
    Skip(2);  // a broken image: look for the next one
  }
}

}  // namespace avicapture
