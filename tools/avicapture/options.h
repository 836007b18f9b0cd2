// Command line of avicapture.
#ifndef AVICAPTURE_OPTIONS_H
#define AVICAPTURE_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "orvella.h"
#include "orvella_c.h"

namespace avicapture {

// The types past the library's own, written through its C interface with a
// FourCC; kNone: Options::type says the video.
enum class Coded { kNone, kMjpeg, kH264, kHevc, kFfv1, kHuffyuv, kUtvideo, kNv12, kV210 };

// How an audio stream's samples are coded.
enum class AudioCodec { kPcm, kAlaw, kMulaw, kMp3, kMp3Vbr, kAc3 };

struct AudioOption {
  unsigned channels;
  unsigned rate;
  unsigned bits;
  unsigned chunkRate;  // chunks per 1000 seconds; 0: one chunk per frame period
  bool extensible;
  AudioCodec codec = AudioCodec::kPcm;  // mp3 and ac3 take the rest from the stream
};

struct Options {
  Orvella::MediaType type = Orvella::YUY2;
  Coded coded = Coded::kNone;
  unsigned width = 640;
  unsigned height = 480;
  bool sizeGiven = false;
  bool ntsc = true;
  bool openDml = true;
  std::vector<AudioOption> audio;        // in stream order
  int64_t frames = -1;                   // -1: not given
  double duration = -1;                  // seconds; -1: not given
  std::string input;                     // empty: the test pattern; "-": stdin
  std::vector<std::string> audioInputs;  // k-th file feeds the k-th audio stream
  bool keepGoing = false;
  bool realtime = false;
  bool sync = false;  // ORVELLA_DURABILITY_SYNC
  uint64_t queueBytes = 0;  // --queue: the C interface's writer thread
  int queuePolicy = 0;      // ORVELLA_QUEUE_WAIT or _DROP
  bool quiet = false;
  bool overwrite = false;  // -y: an existing non-empty output may be replaced
  uint64_t maxFrame = 64u << 20;  // bytes of the largest compressed frame read
  std::vector<std::pair<std::string, std::string>> info;   // INFO tag, text
  std::vector<std::pair<unsigned, std::string>> names;     // stream, name
  int fieldOrder = -1;                                     // -1: not given
  unsigned aspectX = 0, aspectY = 0;
  bool aspectGiven = false;
  std::string frameHashes;          // --framemd5 or --framesha256 FILE
  int frameHashKind = ORVELLA_HASH_MD5;
  std::string captureLog;  // --log FILE: JSON lines beside the capture
  std::string timecode;  // empty: none given (DV input gives its own)
  std::string output;
  // A recording in parts (the output holds a %d): bytes and milliseconds
  // a part holds at most, 0 for no such limit.
  bool split = false;
  uint64_t splitBytes = 0, splitMs = 0;
};

inline bool HasVideo(const Options& o) {
  return o.coded != Coded::kNone || o.type != Orvella::NoVideo;
}
// Frames come from the input as they are, not cut at a fixed size.
inline bool IsCompressed(Coded c) {
  return c != Coded::kNone && c != Coded::kNv12 && c != Coded::kV210;
}

enum class Parsed { kRun, kHelp, kError, kVersion };

Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error);
const char* UsageText();

// Frame rate as a fraction: 30000/1001 or 25/1.
inline uint32_t RateNumerator(bool ntsc) { return ntsc ? 30000u : 25u; }
inline uint32_t RateDenominator(bool ntsc) { return ntsc ? 1001u : 1u; }

// Bytes of one v210 row: whole groups of 48 pixels, 128 bytes each.
uint64_t V210Stride(unsigned width);

// Bytes of one video frame, as the library sizes it; 0 without video or
// when frames vary in size.
uint64_t FrameBytes(const Options& options);

// Number of frames to write; -1 when the input decides.
int64_t RequestedFrames(const Options& options);

// Bytes of one sample frame and of one second, as the stream's format
// states them (nBlockAlign, nAvgBytesPerSec).
uint64_t BlockBytes(const AudioOption& audio);
uint64_t BytesPerSecond(const AudioOption& audio);
// Sample frames in the stream's largest chunk.
uint64_t LargestChunkFrames(const AudioOption& audio, bool ntsc);

}  // namespace avicapture

#endif
