#include "dv_subcode.h"

#include <stdio.h>

namespace avicapture {

namespace {

const size_t kBlock = 80;
const uint8_t kTimecodePack = 0x13, kDatePack = 0x62, kTimePack = 0x63;

// A BCD byte under mask; false when a digit is not one.
bool Bcd(uint8_t byte, uint8_t mask, unsigned* value) {
  byte &= mask;
  if ((byte & 0x0F) > 9 || (byte >> 4) > 9) return false;
  *value = (byte >> 4) * 10u + (byte & 0x0Fu);
  return true;
}

// The first pack of type in the subcode (blocks 1 and 2: six packs each,
// behind 3-byte sync block ids) or the VAUX (blocks 3 to 5: fifteen packs).
const uint8_t* FindPack(const uint8_t* f, uint8_t type) {
  for (size_t b = 1; b <= 2; ++b)
    for (size_t k = 0; k < 6; ++k) {
      const uint8_t* p = f + b * kBlock + 3 + k * 8 + 3;
      if (p[0] == type) return p;
    }
  for (size_t b = 3; b <= 5; ++b)
    for (size_t k = 0; k < 15; ++k) {
      const uint8_t* p = f + b * kBlock + 3 + k * 5;
      if (p[0] == type) return p;
    }
  return 0;
}

}  // namespace

DvRecording ReadDvRecording(const uint8_t* f, size_t size) {
  DvRecording r;
  if (size < 6 * kBlock || (f[0] >> 5) != 0) return r;  // no header block first
  // PAL (DSF set) uses the drop-frame bit for something else.
  const bool pal = (f[3] & 0x80) != 0;
  if (const uint8_t* p = FindPack(f, kTimecodePack)) {
    unsigned ff, ss, mm, hh;
    if (Bcd(p[1], 0x3F, &ff) && Bcd(p[2], 0x7F, &ss) && Bcd(p[3], 0x7F, &mm) &&
        Bcd(p[4], 0x3F, &hh)) {
      char text[16];
      const bool drop = !pal && (p[1] & 0x40) != 0;
      snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", hh, mm, ss, drop ? ';' : ':', ff);
      r.timecode = text;
    }
  }
  const uint8_t* d = FindPack(f, kDatePack);
  const uint8_t* t = FindPack(f, kTimePack);
  unsigned day, month, year, ss, mm, hh;
  if (d && t && Bcd(d[2], 0x3F, &day) && Bcd(d[3], 0x1F, &month) && Bcd(d[4], 0xFF, &year) &&
      Bcd(t[2], 0x7F, &ss) && Bcd(t[3], 0x7F, &mm) && Bcd(t[4], 0x3F, &hh)) {
    r.dated = true;
    r.year = year < 75 ? 2000 + year : 1900 + year;  // two digits, as camcorders count
    r.month = month, r.day = day, r.hour = hh, r.minute = mm, r.second = ss;
  }
  return r;
}

}  // namespace avicapture
