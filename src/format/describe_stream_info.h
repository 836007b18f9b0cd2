// The C++ interface's StreamInfo as a stream description: the same bytes
// in every header, so its files stay exactly what they were.
#ifndef ORVELLA_FORMAT_DESCRIBE_STREAM_INFO_H
#define ORVELLA_FORMAT_DESCRIBE_STREAM_INFO_H

#include "../../include/orvella.h"
#include "stream_description.h"

namespace orvella {

// Throws std::bad_alloc when memory runs out.
StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info, bool openDml);
StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info);

// The video of a C++ format: its 40-byte header, the frame rate of ntsc.
void DescribeVideoHeader(const BITMAPINFOHEADER& header, VideoDescription* video);
void SetNtscRate(bool ntsc, StreamDescription* d);
// 18 bytes for PCM (cbSize 0), 40 for an extensible format.
void DescribeWaveFormat(const WAVEFORMATEX& format, uint32_t chunkRate, AudioDescription* audio);

}  // namespace orvella

#endif
