// One "strl" list: the stream header "strh", the format "strf", in an
// OpenDML file the 16384-byte area of the stream's "indx" chunk, and then
// the stream's name "strn" and the video properties "vprp" when the host
// gave them (behind everything else, so that no other offset moves).
#ifndef ORVELLA_RIFF_STREAM_LIST_H
#define ORVELLA_RIFF_STREAM_LIST_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "../format/stream_description.h"
#include "../index/super_index.h"
#include "../platform/file_writer.h"
#include "text_chunk.h"
#include "video_properties.h"

namespace orvella {

class StreamList {
 public:
  // The video stream, stream 0, at the description's frame rate. Throws
  // std::bad_alloc when memory runs out.
  StreamList(uint32_t offset, const StreamDescription& d, bool openDml);
  // An audio stream.
  StreamList(uint32_t offset, const AudioDescription& audio, uint32_t suggestedBufferSize,
             uint8_t streamIndex, bool openDml);
  virtual ~StreamList() {}

  // Before the list is placed: its name and, for the video stream, its
  // properties (either may be null). False when memory ran out.
  bool SetMetadata(const TextChunk* name, const VideoProperties* properties);

  // Formed in memory and written with one call.
  bool WriteTo(FileWriter& file) const;
  // TotalSize() bytes: the list as the file holds it, its indx area too.
  void Render(uint8_t* out) const;
  // The bytes Render laid out at out, as their chunk headers tell; a
  // written list is checked against TotalSize() with it.
  uint64_t RenderedSize(const uint8_t* out) const;

  // T: the whole list in the file, its 8-byte header included.
  uint32_t TotalSize() const { return ListSize() + 8; }
  // Where the "indx" chunk goes: just past "strf" and its pad byte.
  uint32_t IndxOffset() const { return listOffset + 84 + PaddedFormatSize(); }
  // nChannels × wBitsPerSample: bits per sample frame of a PCM stream.
  // Never 0: the stream parameters refuse such formats.
  uint32_t BitsPerFrame() const;
  // The stream's length for data bytes in chunks: frames (video, and audio
  // of one compressed frame a chunk), sample frames (PCM) or blocks.
  uint64_t Duration(uint64_t bytes, uint64_t chunks) const;
  // Whether its standard indexes give durations in chunks, not bytes.
  bool countsChunks() const { return isVideo || timing_ == AudioTiming::kFrames; }
  // Raises dwSuggestedBufferSize to a chunk of size bytes, header included.
  void CoverChunk(uint32_t chunkBytes) {
    if (chunkBytes > suggestedBufferSize) suggestedBufferSize = chunkBytes;
  }

  uint32_t listOffset;
  uint32_t length;  // frames (video) or sample frames (audio); set at close
  uint32_t suggestedBufferSize;
  std::unique_ptr<SuperIndex> superIndex;  // OpenDML, set at close
  uint8_t streamIndex;
  bool reservesIndex;
  bool isVideo;
  ChunkType chunkType;  // of its sample chunks

 private:
  uint32_t ListSize() const;
  uint32_t PaddedFormatSize() const { return formatSize_ + (formatSize_ & 1u); }
  // Where "strn" or, without it, "vprp" goes, from the list's start.
  uint32_t MetadataOffset() const;
  VideoFrame Frame() const;

  uint8_t streamHeader_[64];  // "strh", 56, AVISTREAMHEADER
  std::vector<uint8_t> format_;  // BITMAPINFOHEADER and codec data, or the audio format
  uint32_t formatSize_;       // F
  AudioTiming timing_;
  TextChunk name_;
  VideoProperties properties_;
};

}  // namespace orvella

#endif
