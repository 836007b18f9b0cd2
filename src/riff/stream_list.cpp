/*
 * Builds one stream's header list in memory and writes it at its place in the file. The
 * constructors fill a fixed "strh" image; length, buffer size and super index may change later and
 * are merged in by Render. ListSize, Render and RenderedSize each describe the same layout and
 * must change together, because WriteTo refuses a list whose chunks do not add up to TotalSize.
 * Metadata must be set before the list is placed, as it changes that size.
 */
#include "stream_list.h"

#include <assert.h>
#include <string.h>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "../format/reader_layout.h"
#include "../index/written_size.h"

namespace orvella {

namespace {

// AVISTREAMHEADER fields, as offsets into the 64-byte strh image.
const int kFccType = 8;
// These offsets include the 8-byte chunk header: dwScale is at byte 20 of the structure and so at
// 28 here.
const int kFccHandler = 12;
const int kScale = 28;
const int kRate = 32;
const int kLength = 40;
const int kSuggestedBufferSize = 44;
const int kSampleSize = 52;
const uint32_t kStrlHeaderSize = 12;  // "LIST" size "strl"

}  // namespace

StreamList::StreamList(uint32_t offset, const StreamDescription& d, bool openDml)
    : listOffset(offset),
      length(0),
      // 32-bit as it always was; the descriptions refuse sizes that wrap.
      suggestedBufferSize(d.video.imageSize() + kChunkHeaderSize),
      streamIndex(0),
      reservesIndex(openDml),
      isVideo(true),
      chunkType(VideoChunkType(d)),
      format_(d.video.format),
      formatSize_(static_cast<uint32_t>(d.video.format.size())),
      timing_(AudioTiming::kFrames) {
  // VideoProperties has no constructor, so the flag is cleared by hand; the size and Render both
  // depend on it.
  properties_.set = false;
  memset(streamHeader_, 0, sizeof streamHeader_);
  PutChunkHeader(streamHeader_, "strh", 56);
  PutFourCC(streamHeader_ + kFccType, "vids");
  PutU32(streamHeader_ + kFccHandler, d.video.handler);
  // Frames per second are rate / scale: 30000/1001 is stored as scale 1001 and rate 30000.
  PutU32(streamHeader_ + kScale, d.rateDen);
  PutU32(streamHeader_ + kRate, d.rateNum);
}

StreamList::StreamList(uint32_t offset, const AudioDescription& audio,
                       uint32_t suggested, uint8_t index, bool openDml)
    : listOffset(offset),
      length(0),
      suggestedBufferSize(suggested),
      streamIndex(index),
      reservesIndex(openDml),
      isVideo(false),
      chunkType(kAudioChunk),
      format_(audio.format),
      formatSize_(static_cast<uint32_t>(audio.format.size())),
      timing_(audio.timing()) {
  properties_.set = false;
  memset(streamHeader_, 0, sizeof streamHeader_);
  PutChunkHeader(streamHeader_, "strh", 56);
  PutFourCC(streamHeader_ + kFccType, "auds");
  switch (timing_) {
    case AudioTiming::kPcm:
      // Rate / scale gives sample frames per second: 4-byte blocks at 44100 Hz store 176400 / 4.
      PutU32(streamHeader_ + kScale, audio.blockAlign());
      PutU32(streamHeader_ + kRate, audio.blockAlign() * audio.samplesPerSec());
      PutU32(streamHeader_ + kSampleSize, audio.blockAlign());
      break;
    case AudioTiming::kBlocks:
      // Here rate / scale gives blocks per second: 16000 bytes per second in 400-byte blocks make
      // 40.
      PutU32(streamHeader_ + kScale, audio.blockAlign());
      PutU32(streamHeader_ + kRate, audio.avgBytesPerSec());
      PutU32(streamHeader_ + kSampleSize, audio.blockAlign());
      break;
    case AudioTiming::kFrames:
      // dwSampleSize 0: each chunk is one frame of frameSamples samples.
      PutU32(streamHeader_ + kScale, audio.frameSamples);
      PutU32(streamHeader_ + kRate, audio.samplesPerSec());
      break;
  }
}

uint32_t StreamList::BitsPerFrame() const {
  // Reads the format up to byte 15, so it must hold at least 16 bytes.
  uint32_t bits = static_cast<uint32_t>(GetU16(&format_[2])) * GetU16(&format_[14]);
  assert(bits != 0);
  return bits;
}

uint64_t StreamList::Duration(uint64_t bytes, uint64_t chunks) const {
  if (countsChunks()) return chunks;
  // Multiplying first keeps the division exact for whole sample frames: 1000 bytes of 16-bit
  // stereo are 8000 / 32 = 250. A partial frame at the end is dropped.
  if (timing_ == AudioTiming::kPcm) return bytes * 8u / BitsPerFrame();
  // Offset 12 holds nBlockAlign, which must not be 0 here.
  return bytes / GetU16(&format_[12]);
}

bool StreamList::SetMetadata(const TextChunk* name, const VideoProperties* properties) {
  // The name is copied first, so when memory runs out the properties are unchanged too. Properties
  // given for an audio stream are ignored without an error.
  if (name && !name_.CopyFrom(*name)) return false;
  if (properties && isVideo) properties_ = *properties;
  return true;
}

uint32_t StreamList::MetadataOffset() const {
  // 84 is the 12-byte list header, the 64-byte "strh" and the 8-byte "strf" header. A 40-byte
  // format ends at 124, and with the index area metadata starts at 16508.
  return 84 + PaddedFormatSize() + (reservesIndex ? kIndxAreaSize : 0);
}

uint32_t StreamList::ListSize() const {
  // The indx area counts whenever it is reserved, so the size always
  // matches the room the header list left.
  return MetadataOffset() - 8 + name_.ChunkSize() + VprpChunkSize(properties_);
}

VideoFrame StreamList::Frame() const {
  // The height is signed, negative for top-down pictures: -480 becomes 480. Negating in unsigned
  // arithmetic also avoids overflow for the smallest value.
  int32_t height = static_cast<int32_t>(GetU32(&format_[8]));
  VideoFrame frame = {GetU32(&format_[4]),
                      height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height),
                      GetU32(streamHeader_ + kScale), GetU32(streamHeader_ + kRate)};
  return frame;
}

void StreamList::Render(uint8_t* out) const {
  // The zeros supply the pad byte after an odd format and the unused part of the index area.
  memset(out, 0, TotalSize());
  PutListHeader(out, "LIST", ListSize(), "strl");
  memcpy(out + 12, streamHeader_, sizeof streamHeader_);
  // Patched into the output only, so the method stays const and picks up values set after
  // construction.
  PutU32(out + 12 + kLength, length);
  PutU32(out + 12 + kSuggestedBufferSize, suggestedBufferSize);
  PutChunkHeader(out + 76, "strf", formatSize_);
  // An empty vector has no element 0 to take the address of.
  if (formatSize_) memcpy(out + 84, &format_[0], formatSize_);
  if (superIndex) superIndex->Render(out + (IndxOffset() - listOffset));
  uint8_t* metadata = out + MetadataOffset();
  name_.Render(metadata, "strn");
  if (properties_.set) RenderVprp(metadata + name_.ChunkSize(), properties_, Frame());
}

uint64_t StreamList::RenderedSize(const uint8_t* out) const {
  // Walks the chunks in the order Render lays them out; a chunk added there needs a step here.
  RenderedChunks walk(out, TotalSize());
  walk.Skip(kStrlHeaderSize);
  walk.Chunk();  // strh
  walk.Chunk();  // strf
  // The indx chunk covers its area; without one the area is skipped space.
  if (superIndex) {
    walk.Chunk();
  } else if (reservesIndex) {
    walk.Skip(kIndxAreaSize);
  }
  if (name_.set()) walk.Chunk();
  if (properties_.set) walk.Chunk();
  return walk.at();
}

// Without a super index or metadata, a 40-byte format in an OpenDML file writes 124 bytes,
// although the list size covers the reserved area as well.
bool StreamList::WriteTo(FileWriter& file) const {
  uint8_t* out = file.Buffer(TotalSize());
  if (!out) return false;
  Render(out);
  if (!RenderedAsSized(RenderedSize(out), TotalSize())) return false;
  // Up to the last record in use: the rest of the area stays skipped space,
  // unless a name or the video properties follow it.
  uint32_t used = superIndex ? IndxOffset() - listOffset + superIndex->RenderedSize()
                             : 84 + PaddedFormatSize();
  if (name_.set() || properties_.set) used = TotalSize();
  return file.SeekTo(listOffset) && file.WriteBytes(out, used);
}

}  // namespace orvella
