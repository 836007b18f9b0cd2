// The BITMAPINFOHEADER of each video format of the C++ interface.
#ifndef ORVELLA_FORMAT_MEDIA_TYPE_HEADER_H
#define ORVELLA_FORMAT_MEDIA_TYPE_HEADER_H

#include "../../include/orvella.h"

namespace orvella {

// DV is 720 x 480 (ntsc) or 576 whatever the size given; any value outside
// 1..6 acts as RGB24. biSizeImage is taken in 32 bits.
void FillVideoHeader(Orvella::MediaType mediaType, bool ntsc, unsigned long width,
                     unsigned long height, BITMAPINFOHEADER* h);

// The bits per pixel FillVideoHeader gives mediaType.
unsigned int MediaTypeBits(Orvella::MediaType mediaType);

}  // namespace orvella

#endif
