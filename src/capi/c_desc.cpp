// Stream descriptions of the C interface: each setter checks what the
// headers can hold and fills the description the core writes from.
#include <stdio.h>
#include <string.h>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "../format/audio_format_check.h"
#include "../format/describe_format.h"
#include "../format/media_type_header.h"
#include "../format/pcm_format.h"
#include "../writer/c_handles.h"

namespace orvella {
namespace {

// The largest frame a standard index entry can describe, its header too.
const uint32_t kMaxImageSize = kMaxStandardIndexChunk - kChunkHeaderSize;

// Bytes of an uncompressed RGB frame whose rows are padded to 4 bytes, as
// every reader of such frames steps through them.
uint64_t PaddedRgbSize(uint64_t width, uint64_t height, uint64_t bits) {
  return (width * bits + 31) / 32 * 4 * height;
}

// An ORVELLA_TYPE_* from DV to YV12 as the core names it.
VideoType VideoTypeOf(int type) {
  switch (type) {
    case ORVELLA_TYPE_DV: return VideoType::kDv;
    case ORVELLA_TYPE_YUY2: return VideoType::kYuy2;
    case ORVELLA_TYPE_RGB32: return VideoType::kRgb32;
    case ORVELLA_TYPE_UYVY: return VideoType::kUyvy;
    case ORVELLA_TYPE_YV12: return VideoType::kYv12;
    default: return VideoType::kRgb24;
  }
}

bool RoomForAudio(const orvella_desc* desc) {
  return StreamCount(desc->d) < kMaxStreams;
}

// Video becomes stream 0 and numbers the audio streams from 1.
bool RoomForVideo(const orvella_desc* desc) {
  return desc->d.hasVideo || desc->d.audio.size() < kMaxStreams;
}

int AddAudio(orvella_desc* desc, const uint8_t* format, uint32_t size, uint32_t frameSamples,
             uint32_t chunkRate) {
  if (!RoomForAudio(desc))
    return Refuse(desc->message, ORVELLA_ERR_TOO_MANY, "a file holds 100 streams at most");
  AudioDescription a;
  a.format.assign(format, format + size);
  a.frameSamples = frameSamples;
  a.chunkRate = chunkRate;
  desc->d.audio.push_back(a);
  return ORVELLA_OK;
}

}  // namespace
}  // namespace orvella

using namespace orvella;

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_create(orvella_desc** desc, int opendml) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  *desc = 0;
  return Guarded([&] {
    orvella_desc* made = new orvella_desc();
    made->d.openDml = opendml != 0;
    // Only the general setters turn it on: the C++ formats through their
    // shortcuts give the very files of the C++ interface.
    made->d.coverLargestChunk = false;
    made->message[0] = 0;
    *desc = made;
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_release(orvella_desc* desc) {
  delete desc;
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video(orvella_desc* desc, orvella_u32 fourcc,
                                                     int width, int height,
                                                     unsigned int bit_count,
                                                     orvella_u32 rate_num, orvella_u32 rate_den,
                                                     orvella_u32 image_size,
                                                     const void* codec_data,
                                                     orvella_u32 codec_size) {
  if (!desc || (codec_size != 0 && !codec_data)) return ORVELLA_ERR_INVALID_ARG;
  char(&m)[256] = desc->message;
  const int kUnsupported = ORVELLA_ERR_UNSUPPORTED;
  if (!RoomForVideo(desc))
    return Refuse(m, ORVELLA_ERR_TOO_MANY, "a file holds 100 streams at most");
  if (width <= 0) return Refuse(m, kUnsupported, "the width must be positive");
  if (height == 0) return Refuse(m, kUnsupported, "the height must not be 0");
  // BI_RGB and BI_BITFIELDS.
  if (height < 0 && fourcc != 0 && fourcc != 3)
    return Refuse(m, kUnsupported, "only uncompressed RGB may be top-down (negative height)");
  if (bit_count > 0xFFFF) return Refuse(m, kUnsupported, "biBitCount holds 16 bits");
  if (rate_num == 0 || rate_den == 0)
    return Refuse(m, kUnsupported, "the frame rate needs a non-zero numerator and denominator");
  const uint64_t micro = (uint64_t(1000000) * rate_den + rate_num / 2) / rate_num;
  if (micro == 0 || micro > 0xFFFFFFFFu)
    return Refuse(m, kUnsupported,
                  "the frame rate gives no whole microseconds per frame in 32 bits");
  if (image_size > kMaxImageSize)
    return Refuse(m, kUnsupported, "a frame of 2 GiB or more cannot be indexed");
  if (codec_size > kMaxCodecDataSize)
    return Refuse(m, kUnsupported, "codec data is limited to 1 MiB");
  // BI_RGB and BI_BITFIELDS rows are padded to 4 bytes; frames of packed
  // rows are misread (mplayer "Frame too small", VLC, DirectShow).
  const uint64_t rows = height < 0 ? 0 - static_cast<int64_t>(height) : height;
  if ((fourcc == 0 || fourcc == 3) && image_size != 0 && bit_count != 0 &&
      image_size != PaddedRgbSize(uint32_t(width), rows, bit_count)) {
    char why[160];
    snprintf(why, sizeof why,
             "uncompressed RGB rows are padded to 4 bytes: a %dx%llu frame of %u bits is %llu "
             "bytes",
             width, static_cast<unsigned long long>(rows), bit_count,
             static_cast<unsigned long long>(PaddedRgbSize(uint32_t(width), rows, bit_count)));
    return Refuse(m, kUnsupported, why);
  }
  return Guarded([&] {
    VideoDescription video;
    video.handler = fourcc;
    video.format.assign(kBitmapInfoHeaderSize + codec_size, 0);
    uint8_t* h = &video.format[0];
    // biSize counts the codec data, as readers of such formats expect.
    PutU32(h + 0, kBitmapInfoHeaderSize + codec_size);
    PutU32(h + 4, static_cast<uint32_t>(width));
    PutU32(h + 8, static_cast<uint32_t>(height));
    PutU16(h + 12, 1);  // biPlanes
    PutU16(h + 14, static_cast<uint16_t>(bit_count));
    PutU32(h + 16, fourcc);
    PutU32(h + 20, image_size);
    if (codec_size) memcpy(h + kBitmapInfoHeaderSize, codec_data, codec_size);
    desc->d.video.format.swap(video.format);
    desc->d.video.handler = video.handler;
    desc->d.hasVideo = true;
    desc->d.rateNum = rate_num;
    desc->d.rateDen = rate_den;
    desc->d.coverLargestChunk = true;
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video_type(orvella_desc* desc, int type, int ntsc,
                                                          orvella_u32 width, orvella_u32 height) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  char(&m)[256] = desc->message;
  if (!RoomForVideo(desc))
    return Refuse(m, ORVELLA_ERR_TOO_MANY, "a file holds 100 streams at most");
  if (type < ORVELLA_TYPE_NONE || type > ORVELLA_TYPE_YV12)
    return Refuse(m, ORVELLA_ERR_UNSUPPORTED,
                  "type is one of ORVELLA_TYPE_NONE to ORVELLA_TYPE_YV12");
  if (type == ORVELLA_TYPE_NONE) {
    // A file without video, as the C++ interface's NoVideo: only the frame
    // period that paces audio chunks of chunk rate 0.
    if (desc->d.hasVideo)
      return Refuse(m, ORVELLA_ERR_STATE, "ORVELLA_TYPE_NONE describes a file without video");
    SetNtscRate(ntsc != 0, &desc->d);
    return ORVELLA_OK;
  }
  const VideoType mediaType = VideoTypeOf(type);
  if (mediaType != VideoType::kDv) {
    if (width == 0 || height == 0)
      return Refuse(m, ORVELLA_ERR_UNSUPPORTED, "the width and height must not be 0");
    // The frame size is a 32-bit field.
    if (uint64_t(MediaTypeBits(mediaType)) * width * height > 0xFFFFFFFFu ||
        uint64_t(MediaTypeBits(mediaType)) * width * height / 8 > kMaxImageSize ||
        PaddedRgbSize(width, height, MediaTypeBits(mediaType)) > kMaxImageSize ||
        width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
      return Refuse(m, ORVELLA_ERR_UNSUPPORTED, "the frame is too large for its headers");
  }
  return Guarded([&] {
    VideoHeader header;
    FillVideoHeader(mediaType, ntsc != 0, width, height, &header);
    // The C++ interface's RGB24 rows are packed; here they are padded to 4
    // bytes as readers expect (the same file wherever rows fill 4 bytes).
    if (mediaType == VideoType::kRgb24)
      header.biSizeImage = static_cast<uint32_t>(PaddedRgbSize(width, height, 24));
    VideoDescription video;
    DescribeVideoHeader(header, &video);
    desc->d.video.format.swap(video.format);
    desc->d.video.handler = video.handler;
    desc->d.hasVideo = true;
    SetNtscRate(ntsc != 0, &desc->d);
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_pcm(orvella_desc* desc, unsigned int channels,
                                                   orvella_u32 samples_per_sec,
                                                   unsigned int bits_per_sample,
                                                   orvella_u32 chunk_rate) {
  if (!desc) return ORVELLA_ERR_INVALID_ARG;
  WaveFormatExtensible format = {};
  if (!MakePcmFormat(channels, samples_per_sec, bits_per_sample, &format.Format))
    return Refuse(desc->message, ORVELLA_ERR_UNSUPPORTED,
                  "PCM needs channels, a rate and a sample size, none 0, that fit the format's "
                  "16- and 32-bit fields");
  return Guarded([&] {
    AudioDescription a;
    DescribeWaveFormat(format, chunk_rate, &a);
    return AddAudio(desc, &a.format[0], static_cast<uint32_t>(a.format.size()), 0, chunk_rate);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_audio(orvella_desc* desc, const void* format,
                                                     orvella_u32 size,
                                                     orvella_u32 frame_samples,
                                                     orvella_u32 chunk_rate) {
  if (!desc || !format) return ORVELLA_ERR_INVALID_ARG;
  const uint8_t* bytes = static_cast<const uint8_t*>(format);
  if (const char* why = CheckAudioFormat(bytes, size, frame_samples))
    return Refuse(desc->message, ORVELLA_ERR_UNSUPPORTED, why);
  return Guarded([&] {
    int status = AddAudio(desc, bytes, size, frame_samples, chunk_rate);
    if (status == ORVELLA_OK) desc->d.coverLargestChunk = true;
    return status;
  });
}

}  // extern "C"
