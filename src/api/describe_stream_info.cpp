/*
 * Converts the host's stream record into the core's StreamDescription and answers size questions
 * from it. The header and format helpers carry structures across by copying bytes.
 * DescribeStreamInfo joins the parts: the rate first, then video if the record has a header, then
 * one audio entry per format. The chunk size and byte rate queries build a fresh description on
 * each call, so they follow later changes to the record.
 */
#include "describe_stream_info.h"

#include <string.h>

#include "../base/avi_format.h"
#include "../format/describe_format.h"
#include "../riff/stream_sizes.h"

namespace orvella {

// The helpers below copy sizeof one type to or from the other, so unequal sizes would run past an
// object.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(VideoHeader), "the same 40 bytes");
static_assert(sizeof(WAVEFORMATEX) == sizeof(WaveFormat), "the same 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == sizeof(WaveFormatExtensible), "the same 40 bytes");

VideoType VideoTypeOf(Orvella::MediaType mediaType) {
  switch (mediaType) {
    case Orvella::DV: return VideoType::kDv;
    case Orvella::YUY2: return VideoType::kYuy2;
    case Orvella::RGB32: return VideoType::kRgb32;
    case Orvella::UYVY: return VideoType::kUyvy;
    case Orvella::YV12: return VideoType::kYv12;
    default: return VideoType::kRgb24;  // RGB24 and every unknown value
  }
}

VideoHeader CoreVideoHeader(const BITMAPINFOHEADER& header) {
  VideoHeader h;
  memcpy(&h, &header, sizeof h);
  return h;
}

BITMAPINFOHEADER HostVideoHeader(const VideoHeader& header) {
  BITMAPINFOHEADER h;
  memcpy(&h, &header, sizeof h);
  return h;
}

WaveFormatExtensible CoreWaveFormat(const WAVEFORMATEX& format) {
  WaveFormatExtensible f;
  memset(&f, 0, sizeof f);
  // An extensible tag promises that format is the head of a whole 40-byte structure. For tag 1
  // just 18 bytes are read, as AddAudioFormat allocates no more, and the other 22 stay zero.
  memcpy(&f, &format, format.wFormatTag == kWaveFormatExtensible ? sizeof f : sizeof f.Format);
  return f;
}

WAVEFORMATEX HostWaveFormat(const WaveFormat& format) {
  WAVEFORMATEX f;
  memcpy(&f, &format, sizeof f);
  return f;
}

StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info, bool openDml) {
  StreamDescription d;
  d.openDml = openDml;
  SetNtscRate(info.ntsc, &d);
  if (info.videoFormat) {
    d.hasVideo = true;
    DescribeVideoHeader(CoreVideoHeader(*info.videoFormat), &d.video);
  }
  d.audio.resize(info.audioCount);
  for (uint32_t k = 0; k < info.audioCount; ++k)
    DescribeWaveFormat(CoreWaveFormat(*info.audioFormats[k]), info.audioChunkRates[k],
                       &d.audio[k]);
  return d;
}

StreamDescription DescribeStreamInfo(const Orvella::StreamInfo& info) {
  return DescribeStreamInfo(info, info.openDml);
}

uint8_t StreamCount(const Orvella::StreamInfo& info) {
  // Video and two audio formats give 3. The narrowed result is exact up to 255; OpenFile tests the
  // full sum.
  return static_cast<uint8_t>(info.audioCount + (info.videoFormat ? 1 : 0));
}
uint64_t AudioChunkBytes(const Orvella::StreamInfo& info, uint32_t k) {
  return AudioChunkBytes(DescribeStreamInfo(info), k);
}
uint64_t GetChunkSize(const Orvella::StreamInfo& info, uint8_t stream) {
  return GetChunkSize(DescribeStreamInfo(info), stream);
}
uint64_t GetMaxChunkSize(const Orvella::StreamInfo& info) {
  return GetMaxChunkSize(DescribeStreamInfo(info));
}
uint64_t GetMaxBytesPerSec(const Orvella::StreamInfo& info) {
  return GetMaxBytesPerSec(DescribeStreamInfo(info));
}

}  // namespace orvella
