#include "header_reader.h"

#include <string.h>

#include <new>

#include "../base/le_bytes.h"
#include "../format/audio_format_check.h"
#include "../format/describe_format.h"
#include "../format/media_type_header.h"
#include "../format/pcm_format.h"
#include "../read/header_fields.h"
#include "../riff/header_list.h"
#include "../riff/riff_avi.h"
#include "../riff/stream_sizes.h"

namespace orvella {

namespace {

// The largest header list: "avih", 100 stream lists with an "indx" area
// and the longest name each, the video's format with the most codec data
// and "vprp", 99 audio formats of the largest cbSize, "odml".
const uint32_t kLongestAudioFormat = kWaveFormatExSize + 0xFFFF + 1;
const uint32_t kMaxHeaderListSize = 76 + kMaxStreams * (8 + 4 + 64 + 8 + kIndxAreaSize) +
                                    kBitmapInfoHeaderSize + kMaxCodecDataSize +
                                    (kMaxStreams - 1) * kLongestAudioFormat + 268 +
                                    kMaxMetadataBytes - kMaxInfoListSize;

bool Is(const uint8_t* p, const char* code) { return memcmp(p, code, 4) == 0; }

// The bytes of a rendered or read header list that Open leaves open: the
// lengths, total frames and super index records, which checkpoints and
// Close fill in.
void MaskChangingFields(uint8_t* list, const HeaderList& layout) {
  memset(list + 12 + 8 + 16, 0, 4);  // avih dwTotalFrames
  for (uint8_t i = 0; i < layout.streamCount(); ++i) {
    const StreamList& s = layout.streamList(i);
    memset(list + (s.listOffset - 12) + 12 + 40, 0, 4);  // strh dwLength
    if (s.reservesIndex) {
      // "JUNK" until a checkpoint or Close puts records there: all but the
      // chunk's size.
      uint8_t* indx = list + (s.IndxOffset() - 12);
      memset(indx, 0, 4);
      memset(indx + 8, 0, kIndxAreaSize - 8);
    }
  }
  if (layout.extendedHeader())
    memset(list + (layout.extendedHeader()->odmlOffset - 12) + 20, 0, 4);  // dmlh
}

// avih and the number of streams it gives; 0 when it is not ours.
uint32_t StreamCountOf(const uint8_t* b) {
  read::MainHeader avih;
  if (!Is(b + 12, "avih") || GetU32(b + 16) != 56 || !read::DecodeMainHeader(b + 20, 56, &avih))
    return 0;
  return avih.streams <= kMaxStreams ? avih.streams : 0;
}

// One "strl" of the list (size bytes) at *at, advanced past it. The first
// fixes whether each reserves an "indx" area (OpenDML).
struct StreamListView {
  const uint8_t* list;
  const uint8_t* header;  // AVISTREAMHEADER
  read::StreamHeader strh;  // its fields
  const uint8_t* format;
  uint32_t formatSize;
  const uint8_t* metadata;  // the chunks behind format and indx area
  uint32_t metadataSize;
};
bool NextStreamList(const uint8_t* b, uint32_t size, uint32_t index, uint32_t* at, bool* openDml,
                    StreamListView* v) {
  if (uint64_t(*at) + 84 > size) return false;
  const uint8_t* l = b + *at;
  if (!Is(l, "LIST") || !Is(l + 8, "strl") || !Is(l + 12, "strh") || GetU32(l + 16) != 56 ||
      !Is(l + 76, "strf"))
    return false;
  uint32_t formatSize = GetU32(l + 80);
  uint32_t listSize = GetU32(l + 4);
  uint64_t bare = 4 + 64 + 8 + uint64_t(formatSize) + (formatSize & 1u);
  if (listSize < bare || uint64_t(*at) + 8 + listSize > size) return false;
  // Names are shorter than an indx area, so the area is there exactly when
  // its chunk is.
  bool reserves = listSize - bare >= kIndxAreaSize &&
                  (Is(l + 8 + bare, "indx") || Is(l + 8 + bare, "JUNK"));
  if (index == 0) *openDml = reserves;
  if (reserves != *openDml) return false;
  const uint32_t metadataAt = static_cast<uint32_t>(8 + bare + (reserves ? kIndxAreaSize : 0));
  *v = StreamListView{l, l + 20, {}, l + 84, formatSize, l + metadataAt, listSize + 8 - metadataAt};
  read::DecodeStreamHeader(v->header, 56, &v->strh);
  *at += 8 + listSize;
  return true;
}

// Whether the list ends where the stream lists do, after "odml" in an
// OpenDML file and the recording date's tail bytes.
bool EndsAfterStreamLists(const uint8_t* b, uint32_t size, uint32_t at, bool openDml,
                          uint32_t tail) {
  if (size < tail) return false;
  size -= tail;
  if (!openDml) return at == size;
  return uint64_t(at) + 268 == size && Is(b + at, "LIST") && GetU32(b + at + 4) == 260 &&
         Is(b + at + 8, "odml") && Is(b + at + 12, "dmlh") && GetU32(b + at + 16) == 248;
}

// The properties a "vprp" this library rendered states (the list is
// rendered again to compare); false when it cannot be such a chunk.
bool ReadOwnVprp(const uint8_t* body, uint32_t size, VideoProperties* p) {
  read::VideoProperties v;
  if (!read::DecodeVideoProperties(body, size, &v) ||
      (v.fieldsPerFrame != 1 && v.fieldsPerFrame != 2) ||
      size != read::kVideoPropertiesMinSize + read::kVideoFieldSize * v.fieldsPerFrame)
    return false;
  p->set = true;
  p->fieldOrder = v.fieldsPerFrame == 1       ? kProgressive
                  : v.validStartLine[0] == 0 ? kTopFieldFirst
                                             : kBottomFieldFirst;
  p->aspectX = v.aspectNumerator;
  p->aspectY = v.aspectDenominator;
  return true;
}

// The header CreateParam makes for one of its types.
bool IsParamVideo(const VideoHeader& found, bool ntsc) {
  for (VideoType type : kVideoTypes) {
    VideoHeader made;
    FillVideoHeader(type, ntsc,
                    static_cast<uint32_t>(found.biWidth), static_cast<uint32_t>(found.biHeight),
                    &made);
    if (memcmp(&made, &found, sizeof made) == 0) return true;
  }
  return false;
}

// A format SetAudioParam or SetMultiChannelAudioParam stores.
bool IsParamAudio(const WaveFormatExtensible& found) {
  const WaveFormat& f = found.Format;
  if (f.wFormatTag == kWaveFormatExtensible) return f.nChannels > 2;
  WaveFormat made;
  return MakePcmFormat(f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, &made) &&
         memcmp(&made, &f, kWaveFormatExSize) == 0;
}

}  // namespace

HeaderReader::HeaderReader() : streamCount_(0), size_(0), infoSize_(0) {
  memset(&video_, 0, sizeof video_);
  memset(formats_, 0, sizeof formats_);
  for (uint32_t k = 0; k < kMaxStreams; ++k) chunkBytes_[k] = 0;
}

HeaderVerdict HeaderReader::Read(os::FileHandle file, uint64_t fileSize) {
  uint8_t head[24];
  if (fileSize < sizeof head)
    return fileSize == 0 ? HeaderVerdict::kNotOurs : HeaderVerdict::kDamaged;
  if (!os::ReadAt(file, 0, head, sizeof head)) return HeaderVerdict::kReadFailed;
  if (!Is(head, "RIFF") || !Is(head + 8, "AVI ") || !Is(head + 12, "LIST") ||
      !Is(head + 20, "hdrl"))
    return HeaderVerdict::kNotOurs;
  uint32_t listSize = GetU32(head + 16);
  if (listSize < 68 || listSize > kMaxHeaderListSize - 8) return HeaderVerdict::kNotOurs;
  size_ = listSize + 8;
  if (fileSize < 12 + static_cast<uint64_t>(size_)) return HeaderVerdict::kDamaged;
  HeaderVerdict verdict = ReadInfoList(file, fileSize);
  if (verdict != HeaderVerdict::kOurs) return verdict;
  if (!os::ReadAt(file, 12, bytes_.get(), size_)) return HeaderVerdict::kReadFailed;
  verdict = Parse();
  if (verdict != HeaderVerdict::kOurs) return verdict;
  // Open wrote everything up to the first chunk: a file shorter than that
  // was cut inside its headers.
  uint8_t movi[12];
  uint64_t dataOffset = DataOffsetFor(12 + static_cast<uint64_t>(size_) + infoSize_);
  if (fileSize < dataOffset) return HeaderVerdict::kDamaged;
  if (!os::ReadAt(file, dataOffset - kMoviHeaderSize, movi, sizeof movi))
    return HeaderVerdict::kReadFailed;
  if (!Is(movi, "LIST") || !Is(movi + 8, "movi")) return HeaderVerdict::kDamaged;
  return HeaderVerdict::kOurs;
}

HeaderVerdict HeaderReader::ReadInfoList(os::FileHandle file, uint64_t fileSize) {
  infoSize_ = 0;
  uint8_t head[12];
  const uint64_t at = 12 + static_cast<uint64_t>(size_);
  if (fileSize - at >= sizeof head) {
    if (!os::ReadAt(file, at, head, sizeof head)) return HeaderVerdict::kReadFailed;
    if (Is(head, "LIST") && Is(head + 8, "INFO")) {
      const uint32_t listSize = GetU32(head + 4);
      if (listSize < 4 || listSize > kMaxInfoListSize - 8) return HeaderVerdict::kNotOurs;
      infoSize_ = listSize + 8;
      if (fileSize - at < infoSize_) return HeaderVerdict::kDamaged;
    }
  }
  bytes_.reset(new (std::nothrow) uint8_t[size_ + infoSize_]);
  if (!bytes_) return HeaderVerdict::kReadFailed;
  if (infoSize_ == 0) return HeaderVerdict::kOurs;
  uint8_t* info = bytes_.get() + size_;
  if (!os::ReadAt(file, at, info, infoSize_)) return HeaderVerdict::kReadFailed;
  return metadata_.info.Parse(info + 12, infoSize_ - 12) ? HeaderVerdict::kOurs
                                                          : HeaderVerdict::kNotOurs;
}

bool HeaderReader::ParseStreamMetadata() {
  const uint8_t* b = bytes_.get();
  const uint32_t streams = StreamCountOf(b);
  bool openDml = false;
  bool hasVideo = false;
  uint32_t at = 76;  // the first "strl", from offset 12
  for (uint32_t i = 0; i < streams; ++i) {
    StreamListView v;
    if (!NextStreamList(b, size_, i, &at, &openDml, &v)) return false;
    const bool video = i == 0 && Is(v.header, "vids");
    hasVideo = hasVideo || video;
    const uint8_t* c = v.metadata;
    uint32_t rest = v.metadataSize;
    if (rest >= 8 && Is(c, "strn")) {
      TextChunk& name = metadata_.names[FileMetadata::SlotOf(static_cast<uint8_t>(i), hasVideo)];
      if (!name.AssignRendered(c, rest, kMaxStreamName)) return false;
      c += name.ChunkSize();
      rest -= name.ChunkSize();
    }
    if (video && rest >= 8 && Is(c, "vprp")) {
      const uint32_t chunk = GetU32(c + 4);
      if (chunk > rest - 8 || !ReadOwnVprp(c + 8, chunk, &metadata_.video)) return false;
      rest -= 8 + chunk;
    }
    if (rest != 0) return false;
  }
  // The recording date, last: "IDIT" with a line of text (only the C
  // interface writes it).
  const uint64_t end = uint64_t(at) + (openDml ? 268 : 0);
  if (end + 8 <= size_ && Is(b + end, "IDIT")) {
    // It ends the list.
    const uint32_t rest = static_cast<uint32_t>(size_ - end);
    if (!metadata_.recordingDate.AssignRendered(b + end, rest, 64) ||
        metadata_.recordingDate.ChunkSize() != rest)
      return false;
  }
  return true;
}

HeaderVerdict HeaderReader::Parse() {
  // The metadata first: both forms are rendered with it to compare.
  if (!ParseStreamMetadata()) return HeaderVerdict::kNotOurs;
  try {
    HeaderVerdict verdict = ParseCppForm();
    if (verdict != HeaderVerdict::kNotOurs) return verdict;
    return ParseDescription();
  } catch (...) {
    return HeaderVerdict::kReadFailed;  // memory ran out copying formats
  }
}

HeaderVerdict HeaderReader::ParseCppForm() {
  const uint8_t* b = bytes_.get();
  const uint32_t streams = StreamCountOf(b);
  if (streams == 0) return HeaderVerdict::kNotOurs;
  streamCount_ = static_cast<uint8_t>(streams);
  bool ntsc = false;
  bool openDml = false;
  bool hasVideo = false;
  uint32_t at = 76;  // the first "strl", from offset 12
  uint32_t audio = 0;
  for (uint32_t i = 0; i < streams; ++i) {
    StreamListView v;
    if (!NextStreamList(b, size_, i, &at, &openDml, &v) || v.formatSize > 40)
      return HeaderVerdict::kNotOurs;
    const uint8_t* format = v.format;
    const uint32_t formatSize = v.formatSize;
    if (Is(v.header, "vids")) {
      if (i != 0 || formatSize != 40) return HeaderVerdict::kNotOurs;
      memcpy(&video_, format, 40);
      const uint32_t scale = v.strh.scale, rate = v.strh.rate;
      if (scale == 1001 && rate == 30000) {
        ntsc = true;
      } else if (!(scale == 1 && rate == 25)) {
        return HeaderVerdict::kNotOurs;
      }
      hasVideo = true;
    } else if (Is(v.header, "auds")) {
      read::WaveFormat f;
      if (!read::DecodeWaveFormat(format, formatSize, &f) || !f.hasCbSize)
        return HeaderVerdict::kNotOurs;
      bool pcm = formatSize == 18 && f.formatTag == kWaveFormatPcm && f.cbSize == 0;
      bool extensible = formatSize == 40 && f.formatTag == kWaveFormatExtensible &&
                        f.cbSize == kMaxExtensibleCbSize;
      if (!pcm && !extensible) return HeaderVerdict::kNotOurs;
      if (f.channels == 0 || f.bitsPerSample == 0 || f.blockAlign == 0 || f.samplesPerSec == 0)
        return HeaderVerdict::kNotOurs;
      memcpy(&formats_[audio], format, formatSize);
      uint32_t suggested = v.strh.suggestedBufferSize;
      if (suggested < kChunkHeaderSize) return HeaderVerdict::kNotOurs;
      chunkBytes_[audio] = suggested - kChunkHeaderSize;
      ++audio;
    } else {
      return HeaderVerdict::kNotOurs;
    }
  }
  if (!EndsAfterStreamLists(b, size_, at, openDml, metadata_.recordingDate.ChunkSize()))
    return HeaderVerdict::kNotOurs;
  // Only what a Param can hold: a file of the C interface in another format
  // is read as a description, whose buffer sizes follow its chunks.
  if (hasVideo && !IsParamVideo(video_, ntsc)) return HeaderVerdict::kNotOurs;
  for (uint32_t k = 0; k < audio; ++k)
    if (!IsParamAudio(formats_[k])) return HeaderVerdict::kNotOurs;
  // The description the Param gave, its chunk rates still to solve.
  StreamDescription d;
  d.openDml = openDml;
  d.hasVideo = hasVideo;
  if (hasVideo) DescribeVideoHeader(video_, &d.video);
  d.audio.resize(audio);
  for (uint32_t k = 0; k < audio; ++k) DescribeWaveFormat(formats_[k], 0, &d.audio[k]);
  // Without video the frame rate shows only in chunk sizes.
  bool solved = SolveChunkRates(ntsc, &d) || (!hasVideo && SolveChunkRates(true, &d));
  if (!solved) return HeaderVerdict::kNotOurs;
  description_ = d;
  description_.metadata = &metadata_;
  if (!MatchesOwnHeaders(description_)) return HeaderVerdict::kNotOurs;
  return HeaderVerdict::kOurs;
}

HeaderVerdict HeaderReader::ParseDescription() {
  const uint8_t* b = bytes_.get();
  const uint32_t streams = StreamCountOf(b);
  if (streams == 0) return HeaderVerdict::kNotOurs;
  streamCount_ = static_cast<uint8_t>(streams);
  StreamDescription d;
  d.metadata = &metadata_;
  d.coverLargestChunk = true;
  d.recorded.given = true;
  read::MainHeader avih;
  read::DecodeMainHeader(b + 20, 56, &avih);  // StreamCountOf checked it is there
  d.recorded.maxBytesPerSec = avih.maxBytesPerSec;
  d.recorded.fileBufferSize = avih.suggestedBufferSize;
  uint32_t at = 76;  // the first "strl", from offset 12
  for (uint32_t i = 0; i < streams; ++i) {
    StreamListView v;
    if (!NextStreamList(b, size_, i, &at, &d.openDml, &v)) return HeaderVerdict::kNotOurs;
    const uint8_t* h = v.header;
    const uint32_t scale = v.strh.scale, rate = v.strh.rate;
    if (Is(h, "vids")) {
      if (i != 0 || v.formatSize < kBitmapInfoHeaderSize ||
          v.formatSize > kBitmapInfoHeaderSize + kMaxCodecDataSize || scale == 0 || rate == 0)
        return HeaderVerdict::kNotOurs;
      d.hasVideo = true;
      d.video.format.assign(v.format, v.format + v.formatSize);
      d.video.handler = GetU32(v.strh.handler);
      d.rateNum = rate;
      d.rateDen = scale;
    } else if (Is(h, "auds")) {
      AudioDescription a;
      // dwSampleSize 0: one compressed frame of dwScale samples a chunk.
      a.frameSamples = v.strh.sampleSize == 0 ? scale : 0;
      if ((v.strh.sampleSize == 0 && scale == 0) ||
          CheckAudioFormat(v.format, v.formatSize, a.frameSamples))
        return HeaderVerdict::kNotOurs;
      a.format.assign(v.format, v.format + v.formatSize);
      d.audio.push_back(a);
    } else {
      return HeaderVerdict::kNotOurs;
    }
    d.recorded.streamBufferSizes.push_back(v.strh.suggestedBufferSize);
  }
  if (!EndsAfterStreamLists(b, size_, at, d.openDml, metadata_.recordingDate.ChunkSize()))
    return HeaderVerdict::kNotOurs;
  if (!MatchesOwnHeaders(d)) return HeaderVerdict::kNotOurs;
  description_ = d;
  return HeaderVerdict::kOurs;
}

bool HeaderReader::SolveChunkRates(bool ntsc, StreamDescription* d) const {
  SetNtscRate(ntsc, d);
  for (uint32_t k = 0; k < d->audio.size(); ++k) {
    d->audio[k].chunkRate = 0;
    // The stream header holds A_k + 8, saturated at 0xFFFFFFFF.
    const uint64_t shown = chunkBytes_[k] + uint64_t(kChunkHeaderSize);
    auto matches = [&] {
      return Saturate32(AudioChunkBytes(*d, k) + kChunkHeaderSize) == shown;
    };
    if (matches()) continue;
    // A rate r gives (bytes per second × 1000) / r.
    const uint64_t scaled = uint64_t(formats_[k].Format.nAvgBytesPerSec) * 1000u;
    const uint64_t want = chunkBytes_[k];
    uint64_t rate = shown == 0xFFFFFFFFu ? 1 : want == 0 ? scaled + 1 : scaled / want;
    if (rate == 0 || rate > 0xFFFFFFFFu) return false;
    d->audio[k].chunkRate = static_cast<uint32_t>(rate);
    if (!matches()) return false;
  }
  return true;
}

bool HeaderReader::MatchesOwnHeaders(const StreamDescription& d) const {
  HeaderList own(d, d.openDml);
  if (!own.valid() || own.GetTotalSize() != size_ || own.GetHeaderSize() != size_ + infoSize_)
    return false;
  if (d.openDml)
    for (uint8_t s = 0; s < streamCount_; ++s)
      if (!own.ReplaceSuperIndexEntries(s, 0, 0)) return false;
  const uint32_t size = size_ + infoSize_;
  std::unique_ptr<uint8_t[]> rendered(new (std::nothrow) uint8_t[size]);
  std::unique_ptr<uint8_t[]> found(new (std::nothrow) uint8_t[size]);
  if (!rendered || !found) return false;
  own.Render(rendered.get());
  memcpy(found.get(), bytes_.get(), size);
  MaskChangingFields(rendered.get(), own);
  MaskChangingFields(found.get(), own);
  return memcmp(rendered.get(), found.get(), size) == 0;
}

}  // namespace orvella
