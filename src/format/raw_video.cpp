/*
 * Tells raw picture formats from compressed ones by looking the compression code up in a fixed
 * list.
 */
#include "raw_video.h"

namespace orvella {

namespace {

// The array of 5 takes just a four-character literal and its terminator, so a code of another
// length doesn't compile.
constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

}  // namespace

bool IsRawVideo(uint32_t compression) {
  static const uint32_t kRaw[] = {
      0,  // BI_RGB
      3,  // BI_BITFIELDS
      Code("YUY2"), Code("YUYV"), Code("YUNV"), Code("UYVY"), Code("UYNV"), Code("Y422"),
      Code("HDYC"), Code("2vuy"), Code("YVYU"), Code("YV12"), Code("I420"), Code("IYUV"),
      Code("NV12"), Code("NV21"), Code("YV16"), Code("Y41P"), Code("Y800"), Code("Y8  "),
      Code("GREY"), Code("v210"), Code("v410"), Code("AYUV"), Code("P010"), Code("P016"),
      Code("P210"), Code("P216"), Code("Y210"), Code("Y216"), Code("Y410"), Code("Y416"),
      Code("b48r"), Code("b64a")};
  // The match is exact, case included: a code missing from the list counts as compressed.
  for (uint32_t raw : kRaw)
    if (compression == raw) return true;
  return false;
}

}  // namespace orvella
