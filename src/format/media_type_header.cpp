#include "media_type_header.h"

#include <stdint.h>
#include <string.h>

namespace orvella {

namespace {
uint32_t FourCC(const char* code) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}
}  // namespace

unsigned int MediaTypeBits(Orvella::MediaType mediaType) {
  switch (mediaType) {
    case Orvella::YUY2: case Orvella::UYVY: return 16;
    case Orvella::RGB32: return 32;
    case Orvella::YV12: return 12;
    default: return 24;  // DV, RGB24 and every unknown value
  }
}

void FillVideoHeader(Orvella::MediaType mediaType, bool ntsc, unsigned long width,
                     unsigned long height, BITMAPINFOHEADER* h) {
  memset(h, 0, sizeof *h);
  h->biSize = 40;
  h->biPlanes = 1;
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t ht = static_cast<uint32_t>(height);
  uint16_t bits = static_cast<uint16_t>(MediaTypeBits(mediaType));
  uint32_t compression = 0;  // BI_RGB
  switch (mediaType) {
    case Orvella::DV:
      h->biWidth = 720;
      h->biHeight = ntsc ? 480 : 576;
      h->biBitCount = 24;
      h->biCompression = FourCC("dvsd");
      h->biSizeImage = ntsc ? 120000 : 144000;
      return;
    case Orvella::YUY2: compression = FourCC("YUY2"); break;
    case Orvella::UYVY: compression = FourCC("UYVY"); break;
    case Orvella::YV12: compression = FourCC("YV12"); break;
    default: break;
  }
  h->biWidth = static_cast<int>(w);
  h->biHeight = static_cast<int>(ht);
  h->biBitCount = bits;
  h->biCompression = compression;
  // Packed rows, no padding; the product is taken in 32 bits.
  h->biSizeImage = bits * w * ht / 8;
}

}  // namespace orvella
