// Video formats whose frames are pictures as they are, each exactly the
// image size the format declares (readers refuse a frame of another size).
#ifndef ORVELLA_FORMAT_RAW_VIDEO_H
#define ORVELLA_FORMAT_RAW_VIDEO_H

#include <stdint.h>

namespace orvella {

// biCompression: BI_RGB, BI_BITFIELDS and the raw YUV layouts; every other
// FourCC is compressed ("dc" chunks, frames of any size).
bool IsRawVideo(uint32_t compression);

}  // namespace orvella

#endif
