#include "header_list.h"

#include <string.h>

#include <new>

#include "../index/avi_format.h"
#include "../index/le_bytes.h"
#include "stream_sizes.h"

namespace orvella {

namespace {
const uint32_t kHdrlFixedSize = 76;  // list header (12) and "avih" (64)
const uint32_t kOdmlListSize = 268;  // list header (12) and "dmlh" (256)
const uint32_t kFirstStreamListOffset = 88;
}  // namespace

HeaderList::HeaderList(const Orvella::StreamInfo& info, bool openDml,
                       const FileMetadata* metadata)
    : listOffset_(12),
      totalFrames_(0),
      streamCount_(StreamCount(info)),
      ntsc_(info.ntsc),
      width_(info.videoFormat ? info.videoFormat->biWidth : 0),
      height_(info.videoFormat ? info.videoFormat->biHeight : 0),
      maxBytesPerSec_(Saturate32(GetMaxBytesPerSec(info))),
      suggestedBufferSize_(Saturate32(GetMaxChunkSize(info))),
      audioOnly_(info.videoFormat == 0),
      audioSampleRate_(info.audioCount ? info.audioFormats[0]->nSamplesPerSec
                                       : 0),
      valid_(false) {
  if (streamCount_ > 0) {
    streamLists_.reset(new (std::nothrow)
                           std::unique_ptr<StreamList>[streamCount_]);
    if (!streamLists_) return;
  }
  uint32_t offset = kFirstStreamListOffset;
  for (uint8_t i = 0; i < streamCount_; ++i) {
    StreamList* list;
    if (info.videoFormat && i == 0) {
      list = new (std::nothrow)
          StreamList(offset, *info.videoFormat, info.ntsc, openDml);
    } else {
      uint32_t k = info.videoFormat ? i - 1u : i;
      list = new (std::nothrow) StreamList(offset, *info.audioFormats[k],
                                           Saturate32(GetChunkSize(info, i)), i,
                                           openDml);
    }
    if (!list) return;
    streamLists_[i].reset(list);
    if (metadata) {
      const bool video = info.videoFormat != 0;
      const TextChunk& name = metadata->names[FileMetadata::SlotOf(i, video)];
      if (!list->SetMetadata(&name, video && i == 0 ? &metadata->video : 0)) return;
    }
    offset += list->TotalSize();
  }
  if (openDml) {
    extendedHeader_.reset(new (std::nothrow) ExtendedHeader());
    if (!extendedHeader_) return;
    extendedHeader_->odmlOffset = offset;
    extendedHeader_->totalFrames = 0;
  }
  if (metadata && !info_.CopyFrom(metadata->info)) return;
  valid_ = true;
}

uint32_t HeaderList::GetTotalSize() const {
  // A list that ran out of memory is discarded by its owner; it still must
  // answer without touching the lists it never made.
  if (!valid_) return 0;
  uint32_t size = kHdrlFixedSize;
  for (uint8_t i = 0; i < streamCount_; ++i)
    size += streamLists_[i]->TotalSize();
  return size + (extendedHeader_ ? kOdmlListSize : 0);
}

uint8_t HeaderList::VideoStream() const {
  for (uint8_t i = 0; i < streamCount_; ++i)
    if (streamLists_[i]->isVideo) return i;
  return kNoVideoStream;
}

void HeaderList::SetTotalFrames(uint64_t frames) {
  totalFrames_ = frames;
  if (extendedHeader_) extendedHeader_->totalFrames = Saturate32(frames);
}

void HeaderList::SetStreamLengths(const IndexEntryList& entries) {
  for (uint8_t i = 0; i < streamCount_; ++i) {
    StreamList& list = *streamLists_[i];
    uint64_t length = 0;
    if (list.isVideo) {
      length = CountEntries(entries, i);
    } else {
      // Sample frames, the remainder of each chunk dropped on its own.
      const uint32_t bits = list.BitsPerFrame();
      entries.ForEach([&](const IndexEntry& e) {
        if (e.stream == i)
          length += static_cast<uint64_t>(e.size) * 8u / bits;
        return true;
      });
    }
    list.length = Saturate32(length);
    if (i == 0) SetTotalFrames(length);
  }
}

bool HeaderList::SetSuperIndexEntries(uint8_t s, const SuperIndexEntry* records,
                                      uint32_t count) {
  return StoreSuperIndexEntries(s, records, count, false);
}

bool HeaderList::ReplaceSuperIndexEntries(uint8_t s, const SuperIndexEntry* records,
                                          uint32_t count) {
  return StoreSuperIndexEntries(s, records, count, true);
}

bool HeaderList::StoreSuperIndexEntries(uint8_t s, const SuperIndexEntry* records,
                                        uint32_t count, bool replace) {
  if (s >= streamCount_) return false;
  StreamList& list = *streamLists_[s];
  std::unique_ptr<SuperIndexEntry[]> converted;
  if (count > 0) {
    converted.reset(new (std::nothrow) SuperIndexEntry[count]);
    if (!converted) return false;
  }
  uint64_t length = 0;
  for (uint32_t j = 0; j < count; ++j) {
    converted[j] = records[j];
    // Audio durations arrive in bytes; the file counts sample frames. The
    // product is taken in 64 bits: a segment may hold 512 MiB of one stream.
    if (!list.isVideo)
      converted[j].dwDuration = static_cast<uint32_t>(
          static_cast<uint64_t>(records[j].dwDuration) * 8u / list.BitsPerFrame());
    length += converted[j].dwDuration;
  }
  // Without replace a stream keeps the first super index it was given.
  if (!list.superIndex || replace) {
    std::unique_ptr<SuperIndex> index = SuperIndex::Create(
        list.IndxOffset(), list.streamIndex, list.isVideo, converted.get(), count);
    if (!index) return false;
    list.superIndex = std::move(index);
  }
  list.length = Saturate32(length);
  if (s == 0) SetTotalFrames(length);
  return true;
}

void HeaderList::Render(uint8_t* out) const {
  const uint32_t size = GetTotalSize();
  memset(out, 0, size);
  info_.Render(out + size);
  PutListHeader(out, "LIST", size - 8, "hdrl");
  uint8_t* avih = out + 12;
  PutChunkHeader(avih, "avih", 56);
  uint8_t* h = avih + 8;
  uint32_t frames = Saturate32(totalFrames_);
  if (audioOnly_) {
    // One "frame" is a millisecond here. The stream parameters refuse a
    // rate of 0; only a file with no stream at all has none, and its list
    // (written at open, never closed with a sample) counts no frame.
    frames = audioSampleRate_ ? Saturate32(totalFrames_ * 1000u / audioSampleRate_) : 0;
  }
  PutU32(h + 0, audioOnly_ ? 1000 : (ntsc_ ? 33367 : 40000));
  PutU32(h + 4, maxBytesPerSec_);
  PutU32(h + 12, audioOnly_ ? kAvifHasIndex : kAvifHasIndex | kAvifTrustCkType);
  PutU32(h + 16, frames);
  PutU32(h + 24, streamCount_);
  PutU32(h + 28, suggestedBufferSize_);
  PutU32(h + 32, audioOnly_ ? 0 : static_cast<uint32_t>(width_));
  PutU32(h + 36, audioOnly_ ? 0 : static_cast<uint32_t>(height_));

  for (uint8_t i = 0; i < streamCount_; ++i)
    streamLists_[i]->Render(out + (streamLists_[i]->listOffset - listOffset_));

  if (extendedHeader_) {
    uint8_t* odml = out + (extendedHeader_->odmlOffset - listOffset_);
    PutListHeader(odml, "LIST", kOdmlListSize - 8, "odml");
    PutChunkHeader(odml + 12, "dmlh", 248);
    PutU32(odml + 20, extendedHeader_->totalFrames);
  }
}

bool HeaderList::WriteTo(FileWriter& file) const {
  if (!valid_) return false;
  uint8_t* out = file.Buffer(GetHeaderSize());
  if (!out) return false;
  Render(out);
  return file.SeekTo(listOffset_) && file.WriteBytes(out, GetHeaderSize());
}

}  // namespace orvella
