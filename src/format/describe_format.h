// Stream descriptions from the format structures: the same bytes in every
// header, so the files of the C++ interface stay exactly what they were.
#ifndef ORVELLA_FORMAT_DESCRIBE_FORMAT_H
#define ORVELLA_FORMAT_DESCRIBE_FORMAT_H

#include <stdint.h>

#include "format_headers.h"
#include "stream_description.h"

namespace orvella {

// The video of a 40-byte header, the frame rate of ntsc.
void DescribeVideoHeader(const VideoHeader& header, VideoDescription* video);
void SetNtscRate(bool ntsc, StreamDescription* d);
// 18 bytes for PCM (cbSize 0), 40 for an extensible format.
void DescribeWaveFormat(const WaveFormatExtensible& format, uint32_t chunkRate,
                        AudioDescription* audio);

}  // namespace orvella

#endif
