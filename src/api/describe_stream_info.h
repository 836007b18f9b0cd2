// The C++ interface's StreamInfo as the core's stream description, and the
// chunk sizes that description gives.
#ifndef ORVELLA_API_DESCRIBE_STREAM_INFO_H
#define ORVELLA_API_DESCRIBE_STREAM_INFO_H

#include <stdint.h>

#include "../../include/orvella.h"
#include "../format/format_headers.h"
#include "../format/media_type_header.h"
#include "../format/stream_description.h"

namespace orvella {

// Throws std::bad_alloc when memory runs out.
StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info, bool openDml);
StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info);

// A MediaType as the core names it; any value outside 1..6 acts as RGB24
// (NoVideo has no header).
VideoType VideoTypeOf(Orvella::MediaType mediaType);
// The host's structures as the core's, byte for byte: 40 bytes of video
// header; 18 bytes of a PCM format or 40 of an extensible one.
VideoHeader CoreVideoHeader(const BITMAPINFOHEADER& header);
BITMAPINFOHEADER HostVideoHeader(const VideoHeader& header);
WaveFormatExtensible CoreWaveFormat(const WAVEFORMATEX& format);
WAVEFORMATEX HostWaveFormat(const WaveFormat& format);

// See riff/stream_sizes.h; each through DescribeStreamInfo(info).
uint8_t StreamCount(const Orvella::StreamInfo& info);
uint64_t AudioChunkBytes(const Orvella::StreamInfo& info, uint32_t k);
uint64_t GetChunkSize(const Orvella::StreamInfo& info, uint8_t stream);
uint64_t GetMaxChunkSize(const Orvella::StreamInfo& info);
uint64_t GetMaxBytesPerSec(const Orvella::StreamInfo& info);

}  // namespace orvella

#endif
