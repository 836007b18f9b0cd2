// What a reader that copies the streams of a capture (ffmpeg's stream copy)
// states about each stream, and how it cuts each stream's chunks into
// packets: the time base, the codec's name, picture size and pixel aspect,
// sample rate and channel layout, the codec's private data, and the
// packet's size limit. Formats it names are those this library writes.
#ifndef ORVELLA_INTEGRITY_STREAM_TRAITS_H
#define ORVELLA_INTEGRITY_STREAM_TRAITS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../format/stream_description.h"
#include "../riff/file_metadata.h"

namespace orvella {

struct StreamTraits {
  bool video = false;
  uint32_t tbNum = 1, tbDen = 1;  // in lowest terms
  std::string codec;              // "rawvideo", "pcm_s16le", "mp3", ...
  std::vector<uint8_t> extradata;
  // Video.
  uint32_t width = 0, height = 0;
  uint32_t sarNum = 0, sarDen = 1;
  bool sarKnown = false;  // from "vprp", which readers put first
  // Frames come out of decoding order (H.264 whose parameter set says it
  // reorders): readers give packets no presentation time.
  bool reorders = false;
  // Readers pass the codec's packets through its parser, which gives no
  // packet for an empty chunk (a dropped frame): MJPEG, H.264, HEVC.
  bool parsed = false;
  int extractParameterSets = 0;  // 1 H.264, 2 HEVC: codec data from the first frame
  enum class Sniff { kNone, kDv, kJpeg, kH264, kAc3 } sniff = Sniff::kNone;
  // Audio.
  uint32_t sampleRate = 0;
  std::string layout;
  // Packets: counted one a chunk (video, VBR audio), or in blocks of
  // blockAlign bytes cut at pieceBytes (0: the whole chunk).
  bool countsChunks = true;
  uint32_t blockAlign = 1;
  uint32_t pieceBytes = 0;
};

// Null on memory failure is not possible here: vectors throw, and the
// caller guards.
std::vector<StreamTraits> TraitsOf(const StreamDescription& d);
// What the first chunk of a stream tells: the pixel aspect a decoder reads
// from DV, JPEG or an H.264 parameter set, an AC-3 frame's layout.
void LearnFromFirstChunk(StreamTraits* t, const uint8_t* data, uint32_t size);

}  // namespace orvella

#endif
