// The BITMAPINFOHEADER of each video type both interfaces name (the C++
// interface's MediaType, the C interface's ORVELLA_TYPE_*), which map their
// values to these.
#ifndef ORVELLA_FORMAT_MEDIA_TYPE_HEADER_H
#define ORVELLA_FORMAT_MEDIA_TYPE_HEADER_H

#include <stdint.h>

#include "format_headers.h"

namespace orvella {

enum class VideoType : uint8_t { kDv, kYuy2, kRgb24, kRgb32, kUyvy, kYv12 };

// Every type, for the readers of a header list that ask which one made it.
const VideoType kVideoTypes[] = {VideoType::kDv,    VideoType::kYuy2, VideoType::kRgb24,
                                 VideoType::kRgb32, VideoType::kUyvy, VideoType::kYv12};

// DV is 720 x 480 (ntsc) or 576 whatever the size given. biSizeImage is
// taken in 32 bits.
void FillVideoHeader(VideoType type, bool ntsc, unsigned long width, unsigned long height,
                     VideoHeader* h);

// The bits per pixel FillVideoHeader gives type.
unsigned int MediaTypeBits(VideoType type);

}  // namespace orvella

#endif
