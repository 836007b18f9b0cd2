#include "raw_video.h"

namespace orvella {

namespace {

constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

}  // namespace

bool IsRawVideo(uint32_t compression) {
  static const uint32_t kRaw[] = {0,  // BI_RGB
                                  3,  // BI_BITFIELDS
                                  Code("YUY2"), Code("YUYV"), Code("UYVY"), Code("YVYU"),
                                  Code("HDYC"), Code("2vuy"), Code("YV12"), Code("I420"),
                                  Code("IYUV"), Code("NV12"), Code("NV21"), Code("YV16"),
                                  Code("Y800"), Code("GREY"), Code("Y41P"), Code("v210")};
  for (uint32_t raw : kRaw)
    if (compression == raw) return true;
  return false;
}

}  // namespace orvella
