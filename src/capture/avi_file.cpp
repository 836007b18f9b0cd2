#include "avi_file.h"

#include <new>

#include "../index/le_bytes.h"
#include "../riff/stream_sizes.h"

namespace orvella {

AviFile::AviFile(const wchar_t* path, const Orvella::StreamInfo& info,
                 bool openDml)
    : file_(path),
      streamCount_(StreamCount(info)),
      writePosition_(0),
      current_(0),
      segmentCount_(0),
      openDml_(openDml),
      segmentPending_(false),
      nextSegmentStart_(0),
      segmentSizeLimit_(kSegmentSizeLimit),
      videoStream_(info.videoFormat ? 0 : kNoVideoStream),
      chunkReserve_(GetMaxChunkSize(info)),
      indexOwed_(0),
      freeKnown_(false),
      freeAtQuery_(0),
      queryPosition_(0),
      queryTime_(0),
      preallocate_(false),
      reservedEnd_(0),
      frameCounting_(true),
      frameCount_(0),
      framesPerSegment_(info.ntsc ? kFramesPerSegmentNtsc : kFramesPerSegmentPal),
      ready_(false),
      positionLost_(false),
      tailDirty_(false) {
  for (uint32_t k = 0; k < info.audioCount; ++k)
    if (info.audioChunkRates[k] != 0) frameCounting_ = false;
  // A chunk of odd data size (and so of odd whole size) takes a pad byte.
  chunkReserve_ += chunkReserve_ & 1;

  RiffChunk* first = new (std::nothrow) RiffChunk(openDml, info);
  if (!first) return;
  segments_[0].reset(first);
  if (!first->body) return;
  segmentCount_ = 1;
  current_ = first;
  writePosition_ = first->body->GetDataOffset();
  if (!file_.SeekTo(writePosition_)) return;
  // The headers written at close lie in front of the data; give them real
  // room now so that a full disk cannot refuse them later.
  file_.Reserve(0, writePosition_);
  preallocate_ = file_.AllocatesLate();
  ready_ = true;
}

AviFile::~AviFile() {}

uint64_t AviFile::ProjectedEnd(uint64_t dataEnd, uint32_t n) const {
  const RiffAvi& body = *current_->body;
  return dataEnd + body.GetStandardIndexSize(n) + body.GetLegacyIndexSize(n);
}

uint64_t AviFile::RiffSizeFor(uint64_t projectedEnd, uint32_t n) const {
  uint64_t size = projectedEnd - current_->start - 8;
  // An AVI 1.0 file ends with its "idx1", which the projection leaves out.
  if (!openDml_) size += 8 + static_cast<uint64_t>(kLegacyIndexRecordSize) * n;
  return size;
}

uint32_t AviFile::WriteSample(const void* data, uint32_t size, uint8_t stream) {
  if (stream >= streamCount_ || !data || size == 0) return ORVELLA_INVALID_ARG;
  if (segmentPending_) {
    uint32_t result = StartSegment();
    if (result != 0) return result;
  }
  if (!current_) return ORVELLA_NOT_OPEN;
  if (positionLost_) {
    if (!file_.SeekTo(writePosition_)) return ORVELLA_WRITE_FAILED;
    positionLost_ = false;
  }

  uint32_t n = static_cast<uint32_t>(current_->entries.size()) + 1;
  uint64_t dataEnd = writePosition_ + kChunkHeaderSize + PaddedSize(size);
  uint64_t projectedEnd = ProjectedEnd(dataEnd, n);
  // Every size and offset of a segment is 32-bit: a chunk that would break
  // them is refused rather than written into a file no reader can walk.
  if (RiffSizeFor(projectedEnd, n) > kMaxRiffSize) return ORVELLA_WRITE_FAILED;
  // Bit 31 of a standard index entry's size marks a chunk that is not a key
  // frame, so an OpenDML index cannot describe a chunk of 2 GiB or more.
  if (openDml_ && size > kMaxStandardIndexChunk) return ORVELLA_WRITE_FAILED;
  // A chunk larger than the declared formats let the limits expect would
  // carry its segment past the limit by itself: the segment ends before it.
  if (openDml_ && n > 1 && projectedEnd > segmentSizeLimit_) {
    ScheduleRollover(ProjectedEnd(writePosition_, n - 1));
    return WriteSample(data, size, stream);  // once: the new segment is empty
  }
  if (!current_->AddEntry(writePosition_, size, stream))
    return ORVELLA_WRITE_FAILED;

  uint8_t header[kChunkHeaderSize];
  PutChunkId(header, stream, stream == videoStream_);
  PutU32(header + 4, size);
  if (!file_.WriteChunk(header, data, size)) return AbandonChunk();
  writePosition_ = dataEnd;

  // One audio stream's chunks follow the video frames one to one; the
  // others would count the same frames again. The last one is counted, so
  // a host that writes its streams in order keeps each frame's chunks in
  // one segment.
  if (frameCounting_ && stream != 0 && stream + 1 == streamCount_) ++frameCount_;
  return CheckLimits(projectedEnd);
}

uint32_t AviFile::AbandonChunk() {
  current_->entries.pop_back();
  tailDirty_ = true;
  if (!file_.SeekTo(writePosition_)) positionLost_ = true;
  return ORVELLA_WRITE_FAILED;
}

uint32_t AviFile::CheckLimits(uint64_t projectedEnd) {
  uint32_t result = ORVELLA_WRITTEN;
  uint64_t freeBytes = 0;
  uint64_t reach = projectedEnd + chunkReserve_;
  // The index chunks still to be written at close need room beyond the
  // floor: with small chunks they can outgrow it.
  uint32_t n = static_cast<uint32_t>(current_->entries.size());
  uint64_t segmentEnd = current_->start + 8 + RiffSizeFor(projectedEnd, n);
  uint64_t owed = indexOwed_ + (segmentEnd - writePosition_);
  uint64_t written = writePosition_ - queryPosition_;
  uint64_t now = os::MonotonicMilliseconds();
  if (!freeKnown_ || written >= kFreeSpaceRecheckBytes ||
      now - queryTime_ >= kFreeSpaceRecheckMilliseconds ||
      freeAtQuery_ < written + kFreeSpaceFloor + owed + kFreeSpaceMargin) {
    freeKnown_ = file_.FreeBytes(&freeAtQuery_);
    queryPosition_ = writePosition_;
    queryTime_ = now;
    written = 0;
  }
  freeBytes = freeAtQuery_ - written;
  // Far from the floor only, so that result 2 comes as it would without.
  uint64_t ahead = writePosition_ < kPreallocateBytes ? writePosition_ : kPreallocateBytes;
  if (ahead < (1u << 20)) ahead = 1u << 20;
  if (preallocate_ && reservedEnd_ < writePosition_ + ahead / 2 && freeKnown_ &&
      freeBytes >= kFreeSpaceFloor + owed + kFreeSpaceMargin + ahead) {
    uint64_t from = reservedEnd_ > writePosition_ ? reservedEnd_ : writePosition_;
    if (file_.Reserve(from, ahead)) {
      reservedEnd_ = from + ahead;
    } else {
      preallocate_ = false;
    }
  }
  if (!freeKnown_ || freeBytes < kFreeSpaceFloor + owed) {
    result = ORVELLA_DISK_FULL;
  } else if (!file_.ntfs() && reach > kNonNtfsFileLimit) {
    result = ORVELLA_FS_LIMIT;
  }
  if (openDml_) {
    // Rollover is decided even when a warning goes back, so a host that
    // writes on after one still gets segments within their limits.
    if (frameCount_ == framesPerSegment_ || reach > segmentSizeLimit_)
      ScheduleRollover(projectedEnd);
    return result;
  }
  if (result == ORVELLA_WRITTEN && reach > kSegmentSizeLimit)
    result = ORVELLA_AVI1_LIMIT;
  return result;
}

void AviFile::ScheduleRollover(uint64_t segmentEnd) {
  frameCount_ = 0;
  segmentSizeLimit_ = segmentEnd + kSegmentSizeLimit;
  nextSegmentStart_ = segmentEnd;
  segmentPending_ = true;
}

uint32_t AviFile::StartSegment() {
  // Each super index holds one record per segment.
  if (segmentCount_ >= kMaxSegments) return ORVELLA_NO_SEGMENT;
  std::unique_ptr<RiffChunk> segment(new (std::nothrow) RiffChunk(
      nextSegmentStart_, streamCount_, videoStream_));
  if (!segment || !segment->body) return ORVELLA_NO_SEGMENT;
  uint64_t dataOffset = segment->body->GetDataOffset();
  if (!file_.SeekTo(dataOffset)) {
    positionLost_ = true;
    return ORVELLA_WRITE_FAILED;
  }
  file_.Reserve(writePosition_, dataOffset - writePosition_);
  indexOwed_ += nextSegmentStart_ - writePosition_;  // the index of the segment before
  writePosition_ = dataOffset;
  positionLost_ = false;
  current_ = segment.get();
  segments_[segmentCount_++] = std::move(segment);
  segmentPending_ = false;
  return ORVELLA_WRITTEN;
}

bool AviFile::Finalize() {
  if (segmentCount_ == 0) return true;
  // Index phase. Only the first segment can be empty: a file that took no
  // sample, which stays empty and gives back the room reserved at open.
  if (segments_[0]->entries.empty()) {
    bool ok = file_.Truncate(0);
    for (uint32_t j = 0; j < segmentCount_; ++j) segments_[j].reset();
    segmentCount_ = 0;
    current_ = 0;
    return ok;
  }
  // A new segment whose every chunk failed holds nothing: the file ends
  // with the one before it. Only the last segment can be empty, since a
  // rollover is decided only after a chunk was written.
  if (segmentCount_ > 1 && segments_[segmentCount_ - 1]->entries.empty()) {
    segments_[--segmentCount_].reset();
    current_ = segments_[segmentCount_ - 1].get();
    tailDirty_ = true;
  }
  for (uint32_t j = 0; j < segmentCount_; ++j) {
    RiffChunk& segment = *segments_[j];
    if (segment.entries.empty() || !segment.body->BuildIndex(segment.entries))
      return false;
  }

  // The file ends where its last segment ends.
  const RiffChunk& last = *segments_[segmentCount_ - 1];
  const IndexEntry& lastEntry = last.entries.back();
  uint32_t lastCount = static_cast<uint32_t>(last.entries.size());
  uint64_t dataEnd = last.start + ChunkEnd(lastEntry);
  uint64_t fileEnd = RiffSizeFor(ProjectedEnd(dataEnd, lastCount), lastCount) +
                     last.start + 8;

  // Super index phase: the first segment's header list needs the records
  // of every segment, so it is written only after all are indexed.
  if (openDml_ && streamCount_ > 0) {
    std::unique_ptr<SuperIndexEntry[]> records(new (std::nothrow)
                                                   SuperIndexEntry[segmentCount_]);
    if (!records) return false;
    for (uint8_t s = 0; s < streamCount_; ++s) {
      for (uint32_t j = 0; j < segmentCount_; ++j) {
        SuperIndexEntry empty = {0, 0, 0};
        records[j] = empty;
        segments_[j]->body->GetSuperIndexEntry(s, &records[j]);
      }
      if (!segments_[0]->body->SetSuperIndexEntries(s, records.get(),
                                                     segmentCount_))
        return false;
    }
  }

  // Write phase: a failed segment does not stop the ones after it.
  bool ok = true;
  for (uint32_t j = 0; j < segmentCount_; ++j) {
    if (!segments_[j]->body->WriteTo(file_)) ok = false;
    segments_[j].reset();
  }
  segmentCount_ = 0;
  current_ = 0;
  // Bytes of a chunk that failed at the very end would lie past the file,
  // and blocks reserved ahead of the data past its end. A file that came up
  // short (a failed index write) is never lengthened.
  if ((tailDirty_ || reservedEnd_ > fileEnd) && !file_.ShrinkTo(fileEnd)) ok = false;
  return ok;
}

}  // namespace orvella
