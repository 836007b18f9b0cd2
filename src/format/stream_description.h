// What the headers and indexes of a capture are made from: the video
// stream's format bytes and frame rate, each audio stream's format bytes
// and timing. Both interfaces describe their streams with it; nothing
// below them sees how the host spelled them.
#ifndef ORVELLA_FORMAT_STREAM_DESCRIPTION_H
#define ORVELLA_FORMAT_STREAM_DESCRIPTION_H

#include <stdint.h>

#include <vector>

namespace orvella {

const uint32_t kBitmapInfoHeaderSize = 40;
const uint32_t kWaveFormatExSize = 18;
// Codec private data (avcC, FFV1 and HuffYUV tables) is a few kilobytes;
// this bounds the header list and the memory a description holds.
const uint32_t kMaxCodecDataSize = 1u << 20;

struct VideoDescription {
  uint32_t handler = 0;  // strh fccHandler
  // strf: the 40-byte BITMAPINFOHEADER, then the codec's private data.
  std::vector<uint8_t> format;

  int32_t width() const;
  int32_t height() const;
  uint32_t compression() const;
  // biSizeImage: the bytes of every frame, 0 when frames vary.
  uint32_t imageSize() const;
};

// How an audio stream counts its length.
enum class AudioTiming {
  kPcm,     // sample frames of nChannels x wBitsPerSample bits
  kBlocks,  // constant rate: blocks of nBlockAlign bytes
  kFrames   // variable rate: one compressed frame per chunk
};

struct AudioDescription {
  // A WAVEFORMATEX (18 + cbSize bytes) or WAVEFORMATEXTENSIBLE, as stored
  // in strf.
  std::vector<uint8_t> format;
  uint32_t frameSamples = 0;  // samples per chunk when the rate varies; else 0
  uint32_t chunkRate = 0;     // chunks per 1000 s; 0: one per video frame

  uint16_t tag() const;
  uint16_t channels() const;
  uint32_t samplesPerSec() const;
  uint32_t avgBytesPerSec() const;
  uint16_t blockAlign() const;
  uint16_t bitsPerSample() const;
  AudioTiming timing() const;
};

struct StreamDescription {
  bool openDml = false;
  // Frames per second as rateNum / rateDen; it also paces the audio chunks
  // of a chunk rate 0 when there is no video.
  uint32_t rateNum = 25;
  uint32_t rateDen = 1;
  bool hasVideo = false;
  VideoDescription video;
  std::vector<AudioDescription> audio;
  // dwSuggestedBufferSize also covers the largest chunk written. Off for
  // the formats of the C++ interface, whose files stay as they always were.
  bool coverLargestChunk = false;

  // Repair: header fields whose inputs are not on disk (the chunk rates
  // that sized the buffers), taken as the file holds them.
  struct Recorded {
    bool given = false;
    uint32_t maxBytesPerSec = 0;                   // avih
    uint32_t fileBufferSize = 0;                   // avih dwSuggestedBufferSize
    std::vector<uint32_t> streamBufferSizes;       // each strh's
  } recorded;
};

uint8_t StreamCount(const StreamDescription& d);
// The audio description of stream i; i must not be the video stream.
const AudioDescription& AudioOf(const StreamDescription& d, uint8_t stream);

// avih dwMicroSecPerFrame: 1e6 x rateDen / rateNum, rounded.
uint32_t MicroSecondsPerFrame(const StreamDescription& d);
// Frames a segment holds before the next starts: 500 per whole frame a
// second, rounded up (15000 at 30000/1001, 12500 at 25).
uint32_t FramesPerSegment(const StreamDescription& d);

}  // namespace orvella

#endif
