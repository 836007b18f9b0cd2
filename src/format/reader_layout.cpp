/*
 * Decides how a file's video chunks are typed, whether those types can be relied on, and where
 * index offsets count from. IsCppForm rebuilds the headers a description would have had and
 * compares bytes; the other public functions build on its answer.
 */
#include "reader_layout.h"

#include <string.h>

#include "../base/le_bytes.h"
#include "media_type_header.h"
#include "pcm_format.h"
#include "raw_video.h"

namespace orvella {

namespace {

bool IsParamVideo(const VideoDescription& v, bool ntsc) {
  // The size check comes first because memcmp below reads all 40 bytes.
  if (v.format.size() != kBitmapInfoHeaderSize) return false;
  for (VideoType type : kVideoTypes) {
    VideoHeader header;
    // A negative height passes through the casts with its bits unchanged, so it can still match.
    FillVideoHeader(type, ntsc, static_cast<uint32_t>(v.width()),
                    static_cast<uint32_t>(v.height()), &header);
    // Compared in place: the header list's constructor, which asks this,
    // must not allocate.
    if (header.biCompression == v.handler && memcmp(&header, &v.format[0], sizeof header) == 0)
      return true;
  }
  return false;
}

bool IsParamAudio(const AudioDescription& a) {
  if (a.frameSamples != 0) return false;
  const std::vector<uint8_t>& f = a.format;
  if (f.size() == 40)
    return a.tag() == kWaveFormatExtensible && GetU16(&f[16]) == kMaxExtensibleCbSize &&
           a.channels() > 2;
  // Filled only when MakePcmFormat succeeds, and compared only then. A differing byte rate or
  // block alignment is enough to fail.
  WaveFormat made;
  return f.size() == kWaveFormatExSize && a.tag() == kWaveFormatPcm &&
         MakePcmFormat(a.channels(), a.samplesPerSec(), a.bitsPerSample(), &made) &&
         memcmp(&made, &f[0], kWaveFormatExSize) == 0;
}

}  // namespace

bool IsCppForm(const StreamDescription& d) {
  // The terms are compared as given: 50/2 equals 25 but is not accepted.
  const bool ntsc = d.rateNum == 30000 && d.rateDen == 1001;
  if (!ntsc && !(d.rateNum == 25 && d.rateDen == 1)) return false;
  if (d.hasVideo && !IsParamVideo(d.video, ntsc)) return false;
  for (const AudioDescription& a : d.audio)
    if (!IsParamAudio(a)) return false;
  return true;
}

ChunkType VideoChunkType(const StreamDescription& d) {
  if (!d.hasVideo) return kAudioChunk;
  if (IsCppForm(d) || IsRawVideo(d.video.compression())) return kWholeFrameChunk;
  return kCompressedChunk;
}

bool TrustsChunkTypes(const StreamDescription& d) {
  // Without video there are no chunk types to vouch for, even when the audio fits the C++ form.
  if (!d.hasVideo) return false;
  if (IsCppForm(d)) return true;
  // Frames that vary in size may be delta frames, whatever their chunk type.
  return VideoChunkType(d) == kWholeFrameChunk && d.video.imageSize() != 0;
}

bool MoviRelativeIndex(const StreamDescription& d) { return !IsCppForm(d); }

}  // namespace orvella
