/*
 * Builds the 40-byte video header of a picture type from its size and the ntsc flag.
 * FillVideoHeader takes the depth from MediaTypeBits and the compression code from FourCC, except
 * for DV, whose fields are all fixed.
 */
#include "media_type_header.h"

#include <stdint.h>
#include <string.h>

namespace orvella {

namespace {
// The first character lands in the low byte. Going through unsigned char keeps a character above
// 127 from sign-extending into the higher bytes.
uint32_t FourCC(const char* code) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}
}  // namespace

unsigned int MediaTypeBits(VideoType type) {
  switch (type) {
    case VideoType::kYuy2: case VideoType::kUyvy: return 16;
    case VideoType::kRgb32: return 32;
    case VideoType::kYv12: return 12;
    case VideoType::kDv: case VideoType::kRgb24: return 24;
  }
  return 24;
}

void FillVideoHeader(VideoType mediaType, bool ntsc, unsigned long width, unsigned long height,
                     VideoHeader* h) {
  // IsParamVideo compares whole headers with memcmp, so the fields not set below must be 0 rather
  // than undefined.
  memset(h, 0, sizeof *h);
  h->biSize = 40;
  h->biPlanes = 1;
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t ht = static_cast<uint32_t>(height);
  // YV12 at 640 x 480 has 12 bits per pixel: 12 * 640 * 480 / 8 = 460800 bytes.
  uint16_t bits = static_cast<uint16_t>(MediaTypeBits(mediaType));
  uint32_t compression = 0;  // BI_RGB
  switch (mediaType) {
    case VideoType::kDv:
      h->biWidth = 720;
      h->biHeight = ntsc ? 480 : 576;
      h->biBitCount = 24;
      h->biCompression = FourCC("dvsd");
      h->biSizeImage = ntsc ? 120000 : 144000;
      return;
    case VideoType::kYuy2: compression = FourCC("YUY2"); break;
    case VideoType::kUyvy: compression = FourCC("UYVY"); break;
    case VideoType::kYv12: compression = FourCC("YV12"); break;
    // The RGB types keep compression 0 and differ only in depth.
    default: break;
  }
  h->biWidth = static_cast<int32_t>(w);
  h->biHeight = static_cast<int32_t>(ht);
  h->biBitCount = bits;
  h->biCompression = compression;
  // Packed rows, no padding; the product is taken in 32 bits.
  h->biSizeImage = bits * w * ht / 8;
}

}  // namespace orvella
