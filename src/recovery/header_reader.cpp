#include "header_reader.h"

#include <string.h>

#include <new>

#include "../format/describe_stream_info.h"
#include "../index/le_bytes.h"
#include "../riff/header_list.h"
#include "../riff/riff_avi.h"
#include "../riff/stream_sizes.h"
#include "../riff/utf8.h"

namespace orvella {

namespace {

// The largest header list: "avih", 100 stream lists with the longest format,
// an "indx" area and the longest name each, "vprp", "odml".
const uint32_t kMaxHeaderListSize = 76 + kMaxStreams * (8 + 4 + 64 + 8 + 40 + kIndxAreaSize) +
                                    268 + kMaxMetadataBytes - kMaxInfoListSize;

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
      uint8_t* indx = list + (s.IndxOffset() - 12);
      memset(indx + 12, 0, 4);  // nEntriesInUse
      memset(indx + kSuperIndexHeaderSize, 0, kIndxAreaSize - kSuperIndexHeaderSize);
    }
  }
  if (layout.extendedHeader())
    memset(list + (layout.extendedHeader()->odmlOffset - 12) + 20, 0, 4);  // dmlh
}

}  // namespace

HeaderReader::HeaderReader() : streamCount_(0), size_(0), infoSize_(0) {
  memset(&info_, 0, sizeof info_);
  memset(&video_, 0, sizeof video_);
  memset(formats_, 0, sizeof formats_);
  for (uint32_t k = 0; k < kMaxStreams; ++k) {
    formatPointers_[k] = &formats_[k].Format;
    rates_[k] = 0;
    chunkBytes_[k] = 0;
  }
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

bool HeaderReader::Describe(StreamDescription* d) const {
  try {
    *d = DescribeStreamInfo(info_, info_.openDml);
  } catch (...) {
    return false;  // memory ran out
  }
  d->metadata = &metadata_;
  return true;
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

bool HeaderReader::ParseStreamMetadata(const uint8_t* chunks, uint32_t size, uint32_t slot,
                                       bool video) {
  uint32_t at = 0;
  if (size - at >= 8 && Is(chunks + at, "strn")) {
    const uint32_t chunk = GetU32(chunks + at + 4);
    const uint32_t padded = (chunk + 1u) & ~1u;
    if (chunk == 0 || chunk - 1u > kMaxStreamName || size - at - 8 < padded) return false;
    const uint8_t* text = chunks + at + 8;
    if (text[chunk - 1] != 0 || (padded != chunk && text[chunk] != 0) ||
        !IsValidUtf8(reinterpret_cast<const char*>(text), chunk - 1u) ||
        !metadata_.names[slot].Assign(reinterpret_cast<const char*>(text), chunk - 1u))
      return false;
    at += 8 + padded;
  }
  if (video && size - at >= 8 && Is(chunks + at, "vprp")) {
    const uint32_t chunk = GetU32(chunks + at + 4);
    if (chunk > size - at - 8 || !ParseVprp(chunks + at + 8, chunk, &metadata_.video))
      return false;
    at += 8 + chunk;
  }
  return at == size;
}

HeaderVerdict HeaderReader::Parse() {
  const uint8_t* b = bytes_.get();
  if (!Is(b + 12, "avih") || GetU32(b + 16) != 56) return HeaderVerdict::kNotOurs;
  uint32_t streams = GetU32(b + 20 + 24);
  if (streams == 0 || streams > kMaxStreams) return HeaderVerdict::kNotOurs;
  streamCount_ = static_cast<uint8_t>(streams);
  bool ntsc = false;
  bool openDml = false;
  uint32_t at = 76;  // the first "strl", from offset 12
  uint32_t audio = 0;
  for (uint32_t i = 0; i < streams; ++i) {
    if (at + 84 > size_) return HeaderVerdict::kNotOurs;
    const uint8_t* l = b + at;
    if (!Is(l, "LIST") || !Is(l + 8, "strl") || !Is(l + 12, "strh") || GetU32(l + 16) != 56 ||
        !Is(l + 76, "strf"))
      return HeaderVerdict::kNotOurs;
    uint32_t formatSize = GetU32(l + 80);
    uint32_t bare = 4 + 64 + 8 + formatSize;
    uint32_t listSize = GetU32(l + 4);
    if (formatSize > 40 || listSize < bare || listSize > size_ - at - 8)
      return HeaderVerdict::kNotOurs;
    // Names are shorter than an indx area, so the area is there exactly
    // when its chunk is.
    bool reserves = listSize - bare >= kIndxAreaSize && Is(l + 84 + formatSize, "indx");
    if (i == 0) openDml = reserves;
    if (reserves != openDml) return HeaderVerdict::kNotOurs;
    const uint32_t metadataAt = 84 + formatSize + (reserves ? kIndxAreaSize : 0);
    if (!ParseStreamMetadata(l + metadataAt, listSize + 8 - metadataAt,
                             FileMetadata::SlotOf(static_cast<uint8_t>(i), Is(b + 76 + 20, "vids")),
                             i == 0 && Is(l + 20, "vids")))
      return HeaderVerdict::kNotOurs;
    const uint8_t* format = l + 84;
    if (Is(l + 20, "vids")) {
      if (i != 0 || formatSize != 40) return HeaderVerdict::kNotOurs;
      memcpy(&video_, format, 40);
      uint32_t scale = GetU32(l + 12 + 28), rate = GetU32(l + 12 + 32);
      if (scale == 1001 && rate == 30000) {
        ntsc = true;
      } else if (!(scale == 1 && rate == 25)) {
        return HeaderVerdict::kNotOurs;
      }
      info_.videoFormat = &video_;
    } else if (Is(l + 20, "auds")) {
      uint16_t tag = GetU16(format);
      uint16_t extra = formatSize >= 18 ? GetU16(format + 16) : 0xFFFF;
      bool pcm = formatSize == 18 && tag == kWaveFormatPcm && extra == 0;
      bool extensible =
          formatSize == 40 && tag == kWaveFormatExtensible && extra == kMaxExtensibleCbSize;
      if (!pcm && !extensible) return HeaderVerdict::kNotOurs;
      memcpy(&formats_[audio], format, formatSize);
      const WAVEFORMATEX& f = formats_[audio].Format;
      if (f.nChannels == 0 || f.wBitsPerSample == 0 || f.nBlockAlign == 0 || f.nSamplesPerSec == 0)
        return HeaderVerdict::kNotOurs;
      uint32_t suggested = GetU32(l + 12 + 44);
      if (suggested < kChunkHeaderSize) return HeaderVerdict::kNotOurs;
      chunkBytes_[audio] = suggested - kChunkHeaderSize;
      ++audio;
    } else {
      return HeaderVerdict::kNotOurs;
    }
    at += 8 + listSize;
  }
  if (openDml) {
    if (at + 268 != size_ || !Is(b + at, "LIST") || GetU32(b + at + 4) != 260 ||
        !Is(b + at + 8, "odml") || !Is(b + at + 12, "dmlh") || GetU32(b + at + 16) != 248)
      return HeaderVerdict::kNotOurs;
  } else if (at != size_) {
    return HeaderVerdict::kNotOurs;
  }
  info_.openDml = openDml;
  info_.ntsc = ntsc;
  info_.audioFormats = formatPointers_;
  info_.audioChunkRates = rates_;
  info_.audioCount = audio;
  info_.audioCapacity = audio;
  // Without video the frame rate shows only in chunk sizes.
  bool solved = SolveChunkRates(ntsc) || (!info_.videoFormat && SolveChunkRates(true));
  if (!solved || !MatchesOwnHeaders()) return HeaderVerdict::kNotOurs;
  return HeaderVerdict::kOurs;
}

bool HeaderReader::SolveChunkRates(bool ntsc) {
  info_.ntsc = ntsc;
  for (uint32_t k = 0; k < info_.audioCount; ++k) {
    rates_[k] = 0;
    // The stream header holds A_k + 8, saturated at 0xFFFFFFFF.
    const uint64_t shown = chunkBytes_[k] + uint64_t(kChunkHeaderSize);
    auto matches = [&] {
      return Saturate32(AudioChunkBytes(info_, k) + kChunkHeaderSize) == shown;
    };
    if (matches()) continue;
    // A rate r gives (bytes per second × 1000) / r.
    const uint64_t scaled = uint64_t(info_.audioFormats[k]->nAvgBytesPerSec) * 1000u;
    const uint64_t want = chunkBytes_[k];
    uint64_t rate = shown == 0xFFFFFFFFu ? 1 : want == 0 ? scaled + 1 : scaled / want;
    if (rate == 0 || rate > 0xFFFFFFFFu) return false;
    rates_[k] = static_cast<unsigned int>(rate);
    if (!matches()) return false;
  }
  return true;
}

bool HeaderReader::MatchesOwnHeaders() const {
  StreamDescription d;
  if (!Describe(&d)) return false;
  HeaderList own(d, info_.openDml);
  if (!own.valid() || own.GetTotalSize() != size_ || own.GetHeaderSize() != size_ + infoSize_)
    return false;
  if (info_.openDml)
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
