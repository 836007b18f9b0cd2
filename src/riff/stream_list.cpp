#include "stream_list.h"

#include <assert.h>
#include <string.h>

#include "../index/avi_format.h"
#include "../index/le_bytes.h"

namespace orvella {

namespace {

// AVISTREAMHEADER fields, as offsets into the 64-byte strh image.
const int kFccType = 8;
const int kFccHandler = 12;
const int kScale = 28;
const int kRate = 32;
const int kLength = 40;
const int kSuggestedBufferSize = 44;
const int kSampleSize = 52;

}  // namespace

StreamList::StreamList(uint32_t offset, const BITMAPINFOHEADER& format,
                       bool ntsc, bool openDml)
    : listOffset(offset),
      length(0),
      streamIndex(0),
      reservesIndex(openDml),
      isVideo(true),
      formatSize_(40) {
  properties_.set = false;
  memset(streamHeader_, 0, sizeof streamHeader_);
  PutChunkHeader(streamHeader_, "strh", 56);
  PutFourCC(streamHeader_ + kFccType, "vids");
  PutU32(streamHeader_ + kFccHandler, format.biCompression);
  PutU32(streamHeader_ + kScale, ntsc ? 1001 : 1);
  PutU32(streamHeader_ + kRate, ntsc ? 30000 : 25);
  PutU32(streamHeader_ + kSuggestedBufferSize,
         format.biSizeImage + kChunkHeaderSize);
  memcpy(format_, &format, 40);
}

StreamList::StreamList(uint32_t offset, const WAVEFORMATEX& format,
                       uint32_t suggestedBufferSize, uint8_t index,
                       bool openDml)
    : listOffset(offset),
      length(0),
      streamIndex(index),
      reservesIndex(openDml),
      isVideo(false) {
  properties_.set = false;
  memset(streamHeader_, 0, sizeof streamHeader_);
  PutChunkHeader(streamHeader_, "strh", 56);
  PutFourCC(streamHeader_ + kFccType, "auds");
  PutU32(streamHeader_ + kScale, format.nBlockAlign);
  PutU32(streamHeader_ + kRate, format.nBlockAlign * format.nSamplesPerSec);
  PutU32(streamHeader_ + kSuggestedBufferSize, suggestedBufferSize);
  PutU32(streamHeader_ + kSampleSize, format.nBlockAlign);
  memset(format_, 0, sizeof format_);
  // The stream parameters store exactly 18 bytes (cbSize 0) or 40 bytes
  // (cbSize 22), so F never exceeds the stored copy.
  bool extensible = format.wFormatTag == kWaveFormatExtensible;
  memcpy(format_, &format, extensible ? 40 : 18);
  formatSize_ = 18u + format.cbSize;
  if (formatSize_ > 40) formatSize_ = 40;
}

uint32_t StreamList::BitsPerFrame() const {
  uint32_t bits = static_cast<uint32_t>(GetU16(format_ + 2)) * GetU16(format_ + 14);
  assert(bits != 0);
  return bits;
}

bool StreamList::SetMetadata(const TextChunk* name, const VideoProperties* properties) {
  if (name && !name_.CopyFrom(*name)) return false;
  if (properties && isVideo) properties_ = *properties;
  return true;
}

uint32_t StreamList::MetadataOffset() const {
  return 84 + formatSize_ + (reservesIndex ? kIndxAreaSize : 0);
}

uint32_t StreamList::ListSize() const {
  // The indx area counts whenever it is reserved, so the size always
  // matches the room the header list left.
  return MetadataOffset() - 8 + name_.ChunkSize() + VprpChunkSize(properties_);
}

VideoFrame StreamList::Frame() const {
  int32_t height = static_cast<int32_t>(GetU32(format_ + 8));
  VideoFrame frame = {GetU32(format_ + 4),
                      height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height),
                      GetU32(streamHeader_ + kScale), GetU32(streamHeader_ + kRate)};
  return frame;
}

void StreamList::Render(uint8_t* out) const {
  memset(out, 0, TotalSize());
  PutListHeader(out, "LIST", ListSize(), "strl");
  memcpy(out + 12, streamHeader_, sizeof streamHeader_);
  PutU32(out + 12 + kLength, length);
  PutChunkHeader(out + 76, "strf", formatSize_);
  memcpy(out + 84, format_, formatSize_);
  if (superIndex) superIndex->Render(out + (IndxOffset() - listOffset));
  uint8_t* metadata = out + MetadataOffset();
  name_.Render(metadata, "strn");
  RenderVprp(metadata + name_.ChunkSize(), properties_, Frame());
}

bool StreamList::WriteTo(FileWriter& file) const {
  uint8_t* out = file.Buffer(TotalSize());
  if (!out) return false;
  Render(out);
  // Up to the last record in use: the rest of the area stays skipped space.
  uint32_t used = superIndex ? IndxOffset() - listOffset + superIndex->RenderedSize()
                             : 84 + formatSize_;
  return file.SeekTo(listOffset) && file.WriteBytes(out, used);
}

}  // namespace orvella
