#include "header_list.h"

#include <string.h>

#include <new>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "../format/reader_layout.h"
#include "../index/written_size.h"
#include "stream_sizes.h"

namespace orvella {

namespace {
const uint32_t kHdrlFixedSize = 76;  // list header (12) and "avih" (64)
const uint32_t kOdmlListSize = 268;  // list header (12) and "dmlh" (256)
const uint32_t kFirstStreamListOffset = 88;
const uint32_t kListHeaderSize = 12;  // "LIST", size, list type

// MainAVIHeader fields, as offsets into the avih body.
const int kMicroSecPerFrame = 0;
const int kMaxBytesPerSec = 4;
const int kFlags = 12;
const int kTotalFrames = 16;
const int kStreams = 24;
const int kSuggestedBufferSize = 28;
const int kWidth = 32;
const int kHeight = 36;
// In the "odml" list: "dmlh" and its dwTotalFrames.
const int kDmlhOffset = 12;
const int kDmlhTotalFrames = 20;
// strh dwLength, from its stream list's start.
const int kStrlLength = 52;
}  // namespace

namespace {
// Stream 0's length unit over its rate, in seconds, without video.
void AudioClock(const StreamDescription& d, uint32_t* unit, uint32_t* rate) {
  *unit = 1;
  *rate = 0;
  if (d.audio.empty()) return;
  const AudioDescription& a = d.audio[0];
  switch (a.timing()) {
    case AudioTiming::kPcm: *rate = a.samplesPerSec(); break;
    case AudioTiming::kBlocks: *unit = a.blockAlign(), *rate = a.avgBytesPerSec(); break;
    case AudioTiming::kFrames: *unit = a.frameSamples, *rate = a.samplesPerSec(); break;
  }
}
}  // namespace

HeaderList::HeaderList(const StreamDescription& d, bool openDml)
    : listOffset_(12),
      totalFrames_(0),
      streamCount_(StreamCount(d)),
      microSecPerFrame_(MicroSecondsPerFrame(d)),
      width_(d.hasVideo ? d.video.width() : 0),
      height_(d.hasVideo ? d.video.height() : 0),
      maxBytesPerSec_(Saturate32(GetMaxBytesPerSec(d))),
      suggestedBufferSize_(Saturate32(GetMaxChunkSize(d))),
      audioOnly_(!d.hasVideo),
      trustsChunkTypes_(TrustsChunkTypes(d)),
      audioUnit_(1),
      audioRate_(0),
      valid_(false) {
  AudioClock(d, &audioUnit_, &audioRate_);
  if (streamCount_ > 0) {
    streamLists_.reset(new (std::nothrow)
                           std::unique_ptr<StreamList>[streamCount_]);
    if (!streamLists_) return;
  }
  uint32_t offset = kFirstStreamListOffset;
  for (uint8_t i = 0; i < streamCount_; ++i) {
    StreamList* list;
    try {
      if (d.hasVideo && i == 0) {
        list = new StreamList(offset, d, openDml);
      } else {
        list = new StreamList(offset, AudioOf(d, i), Saturate32(GetChunkSize(d, i)), i,
                              openDml);
      }
    } catch (...) {
      return;  // memory ran out copying a format
    }
    streamLists_[i].reset(list);
    if (d.recorded.given && i < d.recorded.streamBufferSizes.size())
      list->suggestedBufferSize = d.recorded.streamBufferSizes[i];
    if (d.metadata) {
      const TextChunk& name = d.metadata->names[FileMetadata::SlotOf(i, d.hasVideo)];
      if (!list->SetMetadata(&name, d.hasVideo && i == 0 ? &d.metadata->video : 0)) return;
    }
    offset += list->TotalSize();
  }
  if (d.recorded.given) {
    maxBytesPerSec_ = d.recorded.maxBytesPerSec;
    suggestedBufferSize_ = d.recorded.fileBufferSize;
  }
  if (openDml) {
    extendedHeader_.reset(new (std::nothrow) ExtendedHeader());
    if (!extendedHeader_) return;
    extendedHeader_->odmlOffset = offset;
    extendedHeader_->totalFrames = 0;
  }
  if (d.metadata && !info_.CopyFrom(d.metadata->info)) return;
  if (d.metadata && !recordingDate_.CopyFrom(d.metadata->recordingDate)) return;
  valid_ = true;
}

uint32_t HeaderList::GetTotalSize() const {
  // A list that ran out of memory is discarded by its owner; it still must
  // answer without touching the lists it never made.
  if (!valid_) return 0;
  uint32_t size = kHdrlFixedSize;
  for (uint8_t i = 0; i < streamCount_; ++i)
    size += streamLists_[i]->TotalSize();
  return size + (extendedHeader_ ? kOdmlListSize : 0) + recordingDate_.ChunkSize();
}

uint8_t HeaderList::VideoStream() const {
  for (uint8_t i = 0; i < streamCount_; ++i)
    if (streamLists_[i]->isVideo) return i;
  return kNoVideoStream;
}

// The full 64-bit count is kept for Render, which scales it for audio-only files; saturating it
// earlier would distort that result.
void HeaderList::SetTotalFrames(uint64_t frames) {
  totalFrames_ = frames;
  if (extendedHeader_) extendedHeader_->totalFrames = Saturate32(frames);
}

void HeaderList::SetStreamLengths(const IndexEntryList& entries) {
  for (uint8_t i = 0; i < streamCount_; ++i) {
    StreamList& list = *streamLists_[i];
    uint64_t length = 0;
    if (list.countsChunks()) {
      length = CountEntries(entries, i);
    } else {
      // Sample frames or blocks, the remainder of each chunk dropped on its own.
      entries.ForEach([&](const IndexEntry& e) {
        if (e.stream == i) length += list.Duration(e.size, 1);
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
    // Audio durations arrive in bytes; the file counts sample frames or
    // blocks. The product is taken in 64 bits: a segment may hold 512 MiB
    // of one stream.
    if (!list.countsChunks())
      converted[j].dwDuration = static_cast<uint32_t>(list.Duration(records[j].dwDuration, 0));
    length += converted[j].dwDuration;
  }
  // Without replace a stream keeps the first super index it was given.
  if (!list.superIndex || replace) {
    std::unique_ptr<SuperIndex> index = SuperIndex::Create(
        list.IndxOffset(), list.streamIndex, list.chunkType, converted.get(), count);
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
  uint8_t* avih = out + kListHeaderSize;
  PutChunkHeader(avih, "avih", 56);
  uint8_t* h = avih + 8;
  uint32_t frames = MainHeaderFrames(totalFrames_);
  PutU32(h + kMicroSecPerFrame, audioOnly_ ? 1000 : microSecPerFrame_);
  PutU32(h + kMaxBytesPerSec, maxBytesPerSec_);
  PutU32(h + kFlags, trustsChunkTypes_ ? kAvifHasIndex | kAvifTrustCkType : kAvifHasIndex);
  PutU32(h + kTotalFrames, frames);
  PutU32(h + kStreams, streamCount_);
  PutU32(h + kSuggestedBufferSize, suggestedBufferSize_);
  PutU32(h + kWidth, audioOnly_ ? 0 : static_cast<uint32_t>(width_));
  PutU32(h + kHeight, audioOnly_ ? 0 : static_cast<uint32_t>(height_));

  for (uint8_t i = 0; i < streamCount_; ++i)
    streamLists_[i]->Render(out + (streamLists_[i]->listOffset - listOffset_));

  if (extendedHeader_) {
    uint8_t* odml = out + (extendedHeader_->odmlOffset - listOffset_);
    PutListHeader(odml, "LIST", kOdmlListSize - 8, "odml");
    PutChunkHeader(odml + kDmlhOffset, "dmlh", kOdmlListSize - kDmlhOffset - 8);
    PutU32(odml + kDmlhTotalFrames, extendedHeader_->totalFrames);
  }
  recordingDate_.Render(out + size - recordingDate_.ChunkSize(), "IDIT");
}

uint64_t HeaderList::RenderedSize(const uint8_t* out) const {
  RenderedChunks walk(out, GetHeaderSize());
  walk.Skip(kListHeaderSize);
  walk.Chunk();  // avih
  for (uint8_t i = 0; i < streamCount_; ++i) {
    const StreamList& list = *streamLists_[i];
    if (walk.at() != list.listOffset - listOffset_ || list.TotalSize() > walk.left() ||
        list.RenderedSize(walk.here()) != list.TotalSize())
      return 0;
    walk.Chunk();
  }
  if (extendedHeader_) {
    if (walk.at() != extendedHeader_->odmlOffset - listOffset_) return 0;
    walk.Chunk();
  }
  if (recordingDate_.set()) walk.Chunk();
  if (walk.at() != GetTotalSize()) return 0;
  // "INFO": its tags, as their headers tell, must come to its size.
  if (info_.ListSize() != 0) {
    const uint64_t end = walk.at() + info_.ListSize();
    walk.Skip(kListHeaderSize);
    while (walk.at() < end) walk.Chunk();
  }
  return walk.at();
}

uint32_t HeaderList::MainHeaderFrames(uint64_t length) const {
  if (!audioOnly_) return Saturate32(length);
  // One "frame" is a millisecond here. The stream parameters refuse a
  // rate of 0; only a file with no stream at all has none, and its list
  // (written at open, never closed with a sample) counts no frame.
  if (audioRate_ == 0) return 0;
  if (length > UINT64_MAX / audioUnit_) return 0xFFFFFFFFu;
  uint64_t units = length * audioUnit_;
  uint64_t seconds = units / audioRate_;
  uint64_t ms = seconds <= UINT64_MAX / 1000 ? seconds * 1000 + (units % audioRate_) * 1000 / audioRate_
                                             : UINT64_MAX;
  return Saturate32(ms);
}

void HeaderList::RenderProgress(uint8_t* out, const uint64_t* lengths) const {
  Render(out);
  if (streamCount_ == 0) return;
  PutU32(out + kListHeaderSize + 8 + kTotalFrames, MainHeaderFrames(lengths[0]));
  for (uint8_t i = 0; i < streamCount_; ++i)  // strh dwLength
    PutU32(out + (streamLists_[i]->listOffset - listOffset_) + kStrlLength, Saturate32(lengths[i]));
  if (extendedHeader_)  // dmlh dwTotalFrames
    PutU32(out + (extendedHeader_->odmlOffset - listOffset_) + kDmlhTotalFrames, Saturate32(lengths[0]));
}

bool HeaderList::WriteProgressTo(FileWriter& file, const uint64_t* lengths,
                                 uint64_t resume) const {
  if (!valid_) return false;
  uint8_t* out = file.Buffer(GetHeaderSize());
  if (!out) return false;
  RenderProgress(out, lengths);
  if (!RenderedAsSized(RenderedSize(out), GetHeaderSize())) return false;
  return file.WriteAt(listOffset_, out, GetHeaderSize(), resume);
}

bool HeaderList::WriteTo(FileWriter& file) const {
  if (!valid_) return false;
  uint8_t* out = file.Buffer(GetHeaderSize());
  if (!out) return false;
  Render(out);
  if (!RenderedAsSized(RenderedSize(out), GetHeaderSize())) return false;
  return file.SeekTo(listOffset_) && file.WriteBytes(out, GetHeaderSize());
}

}  // namespace orvella
