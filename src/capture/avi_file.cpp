#include "avi_file.h"

#include <new>

#include "../base/le_bytes.h"
#include "../format/reader_layout.h"
#include "../index/block_output.h"
#include "../riff/stream_sizes.h"

namespace orvella {

AviFile::AviFile(const wchar_t* path, const StreamDescription& d)
    : file_(path), openDml_(d.openDml) {
  if (!MakeFirstSegment(d)) return;
  // The helper and its thread at open, so that no sample pays for them.
  if (os::PositionedWriteKeepsPosition()) {
    helper_.reset(new (std::nothrow) BackgroundCheckpoint(file_));
    if (!helper_ || !helper_->Start()) return;
  }
  // The headers written at close lie in front of the data; give them real
  // room now so that a full disk cannot refuse them later.
  file_.Reserve(0, writePosition_);
  if (!current_->body->WriteStartTo(file_)) {
    // A failed open leaves the file as it found it: empty.
    file_.Truncate(0);
    return;
  }
  preallocate_ = file_.AllocatesLate();
  progressTime_ = os::MonotonicMilliseconds();
  ready_ = true;
}

AviFile::AviFile(os::FileHandle existing, const StreamDescription& d)
    : file_(existing), openDml_(d.openDml) {
  if (!MakeFirstSegment(d)) return;
  // Whatever lies past the chunks found is cut off.
  tailDirty_ = true;
  ready_ = true;
}

AviFile::~AviFile() {}

bool AviFile::MakeFirstSegment(const StreamDescription& d) {
  streamCount_ = StreamCount(d);
  videoStream_ = d.hasVideo ? 0 : kNoVideoStream;
  videoType_ = VideoChunkType(d);
  // Frames of one fixed size are uncompressed pictures: each is a key
  // frame, whatever the host says.
  deltaStream_ = d.hasVideo && d.video.imageSize() == 0 ? 0 : kNoVideoStream;
  chunkReserve_ = GetMaxChunkSize(d);
  coverLargestChunk_ = d.coverLargestChunk;
  framesPerSegment_ = FramesPerSegment(d);
  // Only chunks that follow the video frames one to one count them.
  for (const AudioDescription& a : d.audio)
    if (a.chunkRate != 0 || a.frameSamples != 0) frameCounting_ = false;
  // A chunk of odd data size (and so of odd whole size) takes a pad byte.
  chunkReserve_ += chunkReserve_ & 1;

  RiffChunk* first = new (std::nothrow) RiffChunk(d);
  if (!first) return false;
  segments_[0].reset(first);
  if (!first->body) return false;
  segmentCount_ = 1;
  current_ = first;
  writePosition_ = first->body->GetDataOffset();
  // Every "indx" is there from the start, with no records yet.
  HeaderList& headers = *first->body->headers();
  headers_ = &headers;
  if (openDml_)
    for (uint8_t s = 0; s < streamCount_; ++s)
      if (!headers.ReplaceSuperIndexEntries(s, 0, 0)) return false;
  // The header list is formed in this buffer whenever it is written, and
  // everything up to the data whenever WriteProgress writes it.
  return file_.Buffer(writePosition_) != 0;
}

uint64_t AviFile::SegmentEnd(const RiffChunk& segment) const {
  const IndexEntry& last = segment.entries.back();
  uint32_t n = static_cast<uint32_t>(segment.entries.size());
  uint64_t dataEnd = segment.start + ChunkEnd(last);
  return segment.RiffSizeFor(segment.ProjectedEnd(dataEnd, n), n, openDml_) + segment.start + 8;
}

WriteResult AviFile::WriteSample(const void* data, uint32_t size, uint8_t stream,
                                 uint32_t flags) {
  if (stream >= streamCount_ || !data || size == 0) return WriteResult::kInvalidArgument;
  return Submit(data, size, stream, stream == deltaStream_ ? flags & kEntryDelta : 0);
}

WriteResult AviFile::WriteDropped(uint8_t stream) {
  static const uint8_t kNothing = 0;
  if (stream >= streamCount_ || stream != videoStream_) return WriteResult::kInvalidArgument;
  return Submit(&kNothing, 0, stream, kEntryDelta);
}

WriteResult AviFile::Submit(const void* data, uint32_t size, uint8_t stream, uint32_t flags) {
  if (!segmentPending_) {
    if (!current_) return WriteResult::kNotOpen;
    return PutChunk(data, size, stream, flags);
  }
  WriteResult result = StartSegment(true);
  if (result != WriteResult::kWritten) return result;
  // The sample first, then the finished segment's checkpoint, whose
  // failure costs the sample nothing.
  result = PutChunk(data, size, stream, flags);
  Checkpoint(*segments_[segmentCount_ - 2]);
  return result;
}

void AviFile::CoverChunk(uint8_t stream, uint32_t size) {
  if (!coverLargestChunk_) return;
  uint32_t whole = Saturate32(uint64_t(size) + kChunkHeaderSize);
  headers_->CoverChunk(stream, whole);
  // The limits then expect a chunk as large again.
  uint64_t padded = PaddedSize(size) + kChunkHeaderSize;
  if (padded > chunkReserve_) chunkReserve_ = padded;
}

WriteResult AviFile::PutChunk(const void* data, uint32_t size, uint8_t stream, uint32_t flags) {
  if (positionLost_) {
    if (!file_.SeekTo(writePosition_)) return WriteResult::kFailed;
    positionLost_ = false;
  }

  uint32_t n = static_cast<uint32_t>(current_->entries.size()) + 1;
  uint64_t dataEnd = writePosition_ + kChunkHeaderSize + PaddedSize(size);
  uint64_t projectedEnd = current_->ProjectedEnd(dataEnd, n);
  // Every size and offset of a segment is 32-bit: a chunk that would break
  // them is refused rather than written into a file no reader can walk.
  if (current_->RiffSizeFor(projectedEnd, n, openDml_) > kMaxRiffSize) return WriteResult::kFailed;
  // Bit 31 of a standard index entry's size marks a chunk that is not a key
  // frame, so an OpenDML index cannot describe a chunk of 2 GiB or more.
  if (openDml_ && size > kMaxStandardIndexChunk) return WriteResult::kFailed;
  // A chunk larger than the declared formats let the limits expect would
  // carry its segment past the limit by itself: the segment ends before it.
  if (openDml_ && n > 1 && projectedEnd > segmentSizeLimit_) {
    ScheduleRollover(current_->ProjectedEnd(writePosition_, n - 1));
    return Submit(data, size, stream, flags);  // once: the new segment is empty
  }
  if (!current_->AddEntry(writePosition_, size, stream, flags))
    return WriteResult::kFailed;

  uint8_t header[kChunkHeaderSize];
  PutChunkId(header, stream, stream == videoStream_ ? SampleChunkType(videoType_, size) : kAudioChunk);
  PutU32(header + 4, size);
  if (!file_.WriteChunk(header, data, size)) return AbandonChunk();
  writePosition_ = dataEnd;
  CoverChunk(stream, size);

  // One audio stream's chunks follow the video frames one to one; the
  // others would count the same frames again. The last one is counted, so
  // a host that writes its streams in order keeps each frame's chunks in
  // one segment.
  if (frameCounting_ && stream != 0 && stream + 1 == streamCount_) ++frameCount_;
  return CheckLimits(projectedEnd, size);
}

WriteResult AviFile::AbandonChunk() {
  current_->entries.pop_back();
  tailDirty_ = true;
  if (!file_.SeekTo(writePosition_)) positionLost_ = true;
  return WriteResult::kFailed;
}

WriteResult AviFile::CheckLimits(uint64_t projectedEnd, uint32_t size) {
  // Beyond the floor the volume must hold the file up to where this segment
  // would end with its index chunks, and the index still owed for finished
  // segments: with small chunks they can outgrow the floor. Counted as a
  // file position, so that no answer needs adjusting per sample.
  uint32_t n = static_cast<uint32_t>(current_->entries.size());
  uint64_t need = indexOwed_ + current_->start + 8 + current_->RiffSizeFor(projectedEnd, n, openDml_);
  // A finished task of the helper changes what follows only when it failed.
  if (__builtin_expect(helperBusy_, 0) && helper_->Done()) {
    TakeHelperResults(false);
    need = indexOwed_ + current_->start + 8 + current_->RiffSizeFor(projectedEnd, n, openDml_);
  }
  // Large frames would otherwise pass the byte bound every other frame.
  if (size > largestChunk_) RaiseRecheckBound(size);
  // The clock costs as much as the rest of this check: a fast stream reads
  // it every kClockStride samples only, a slow one at every sample.
  if (--untilClock_ == 0) ReadClock();
  if (writePosition_ >= recheckAt_ || need > nearAt_) AskFreeSpace();
  if (preallocate_) ReserveAhead(need);

  WriteResult result = WriteResult::kWritten;
  uint64_t reach = projectedEnd + chunkReserve_;
  if (need > fullAt_) {
    result = WriteResult::kDiskFull;
  } else if (!file_.ntfs() && reach > kNonNtfsFileLimit) {
    result = WriteResult::kFileSystemLimit;
  }
  if (openDml_) {
    // Rollover is decided even when a warning goes back, so a host that
    // writes on after one still gets segments within their limits.
    if (frameCount_ == framesPerSegment_ || reach > segmentSizeLimit_)
      ScheduleRollover(projectedEnd);
    return result;
  }
  if (result == WriteResult::kWritten && reach > kSegmentSizeLimit)
    result = WriteResult::kAvi1Limit;
  return result;
}

void AviFile::RaiseRecheckBound(uint32_t size) {
  largestChunk_ = size;
  if (kFreeSpaceRecheckChunks * size > recheckBytes_) recheckBytes_ = kFreeSpaceRecheckChunks * size;
  SetFreeSpaceBounds();
}

void AviFile::ReadClock() { ClockAt(os::MonotonicMilliseconds()); }

void AviFile::ClockAt(uint64_t now) {
  bool fast = (now - clockTime_) * kClockStride <
              clockStride_ * kFreeSpaceRecheckMilliseconds / kClockStride;
  clockStride_ = fast ? kClockStride : 1;
  untilClock_ = clockStride_;
  clockTime_ = now;
  if (now - queryTime_ >= kFreeSpaceRecheckMilliseconds) recheckAt_ = 0;  // ask now
  if (now - progressTime_ >= kProgressMilliseconds) WriteProgress();
}

void AviFile::CountProgress() {
  const IndexEntryList& entries = current_->entries;
  if (progressEntries_ > entries.size()) progressEntries_ = entries.size();
  for (size_t i = progressEntries_; i < entries.size(); ++i) {
    const IndexEntry& e = entries[i];
    segmentBytes_[e.stream] += e.size;
    ++segmentChunks_[e.stream];
  }
  progressEntries_ = entries.size();
}

void AviFile::WriteProgress() {
  progressTime_ = clockTime_;
  // A finished segment whose checkpoint is not on disk has its records in
  // the header list already, which must not reach the file before its
  // index chunks do.
  if (segmentCount_ > 1 && !segments_[segmentCount_ - 2]->checkpointed) return;
  CountProgress();
  uint64_t lengths[kMaxStreams];
  for (uint8_t s = 0; s < streamCount_; ++s)
    lengths[s] = finishedLength_[s] +
                 headers_->streamList(s).Duration(segmentBytes_[s], segmentChunks_[s]);
  // Best effort: a failed write leaves what the last one wrote, which is
  // as readable.
  bool ok = true;
  if (current_ != segments_[0].get()) ok = headers_->WriteProgressTo(file_, lengths, writePosition_);
  ok = current_->body->WriteProgressTo(file_, writePosition_, lengths) && ok;
  // A failure may have left the file elsewhere; the next chunk seeks first.
  if (!ok) positionLost_ = true;
}

void AviFile::AskFreeSpace() {
  uint64_t freeBytes = 0;
  bool known = file_.FreeBytes(&freeBytes);
  queryPosition_ = writePosition_;
  queryTime_ = clockTime_;
  // The answer as the position up to which the file can grow and leave the
  // floor: none when there is no answer.
  fullAt_ = 0;
  if (known && freeBytes + writePosition_ > kFreeSpaceFloor)
    fullAt_ = freeBytes + writePosition_ - kFreeSpaceFloor;
  SetFreeSpaceBounds();
}

void AviFile::SetFreeSpaceBounds() {
  recheckAt_ = queryPosition_ + recheckBytes_;
  uint64_t margin = recheckBytes_ + kFreeSpaceMargin;
  nearAt_ = fullAt_ > margin ? fullAt_ - margin : 0;
}

void AviFile::ReserveAhead(uint64_t need) {
  uint64_t ahead = writePosition_ < kPreallocateBytes ? writePosition_ : kPreallocateBytes;
  if (ahead < (1u << 20)) ahead = 1u << 20;
  // Far from the floor only, so that result 2 comes as it would without.
  if (reservedEnd_ >= writePosition_ + ahead / 2 || need + ahead > nearAt_) return;
  if (helper_ && helper_->pending(BackgroundCheckpoint::kReservation)) {
    // The one before first, never waited for: asked again at the next
    // sample. Had it failed, none would be asked for now.
    TakeReservation(false);
    if (!preallocate_ || helper_->pending(BackgroundCheckpoint::kReservation)) return;
  }
  uint64_t from = reservedEnd_ > writePosition_ ? reservedEnd_ : writePosition_;
  if (Background()) {
    // Counted as reserved from now on, as it would be once this returned.
    reservedEnd_ = from + ahead;
    helper_->HandReservation(from, ahead);
    helperBusy_ = true;
    return;
  }
  if (file_.Reserve(from, ahead)) {
    reservedEnd_ = from + ahead;
  } else {
    preallocate_ = false;
  }
}

void AviFile::ScheduleRollover(uint64_t segmentEnd) {
  frameCount_ = 0;
  segmentSizeLimit_ = segmentEnd + kSegmentSizeLimit;
  nextSegmentStart_ = segmentEnd;
  segmentPending_ = true;
}

WriteResult AviFile::StartSegment(bool writeStart) {
  // Each super index holds one record per segment.
  if (segmentCount_ >= kMaxSegments) return WriteResult::kNoSegment;
  // The next checkpoint waits for the one before: the header list and the
  // buffers are the helper's until then.
  TakeCheckpoint(true);
  if (!PrepareCheckpoint(*current_, segmentCount_)) return WriteResult::kNoSegment;
  std::unique_ptr<RiffChunk> segment(new (std::nothrow) RiffChunk(
      nextSegmentStart_, streamCount_, videoStream_, headers_));
  if (!segment || !segment->body) return WriteResult::kNoSegment;
  uint64_t dataOffset = segment->body->GetDataOffset();
  if (writeStart) {
    file_.Reserve(writePosition_, dataOffset - writePosition_);
    // Its headers, sizes 0, leave the file positioned at its data.
    if (!segment->body->WriteStartTo(file_)) {
      positionLost_ = true;
      tailDirty_ = true;  // part of its headers may lie past the file's end
      return WriteResult::kFailed;
    }
  }
  indexOwed_ += nextSegmentStart_ - writePosition_;  // the index of the segment before
  // The finished segment's lengths, as its super index records give them.
  CountProgress();
  for (uint8_t s = 0; s < streamCount_; ++s) {
    finishedLength_[s] += headers_->streamList(s).Duration(segmentBytes_[s], segmentChunks_[s]);
    segmentBytes_[s] = segmentChunks_[s] = 0;
  }
  progressEntries_ = 0;
  writePosition_ = dataOffset;
  positionLost_ = false;
  current_ = segment.get();
  segments_[segmentCount_++] = std::move(segment);
  segmentPending_ = false;
  return WriteResult::kWritten;
}

bool AviFile::FillRecords(RiffChunk& segment) {
  if (!segment.records) {
    segment.records.reset(new (std::nothrow) SuperIndexEntry[streamCount_ ? streamCount_ : 1]);
    if (!segment.records) return false;
  }
  for (uint8_t s = 0; s < streamCount_; ++s) {
    SuperIndexEntry empty = {0, 0, 0};
    segment.records[s] = empty;
    segment.body->GetSuperIndexEntry(s, &segment.records[s]);
  }
  return true;
}

bool AviFile::SetRecords(uint32_t count) {
  std::unique_ptr<SuperIndexEntry[]> records(new (std::nothrow) SuperIndexEntry[count]);
  if (!records) return false;
  HeaderList& headers = *segments_[0]->body->headers();
  for (uint8_t s = 0; s < streamCount_; ++s) {
    for (uint32_t j = 0; j < count; ++j) records[j] = segments_[j]->records[s];
    if (!headers.ReplaceSuperIndexEntries(s, records.get(), count)) return false;
  }
  return true;
}

bool AviFile::PrepareCheckpoint(RiffChunk& segment, uint32_t number) {
  // A rollover retried after its checkpoint was written.
  if (segment.checkpointed) return true;
  if (segment.entries.empty() || !segment.body->BuildIndex(segment.entries) ||
      !FillRecords(segment))
    return false;
  segment.end = SegmentEnd(segment);
  // The buffer its index chunks are formed in ("idx1", the largest, or a
  // block of it), so that the checkpoint allocates nothing after the sample.
  uint64_t largest = kStandardIndexHeaderSize + uint64_t(kLegacyIndexRecordSize) * segment.entries.size();
  if (!SetRecords(number) || file_.Buffer(IndexBlockFor(largest)) == 0) return false;
  // The helper's copy of the header list too.
  return !helper_ || helper_->headerBytes(headers_->GetHeaderSize()) != 0;
}

void AviFile::Checkpoint(RiffChunk& segment) {
  if (segment.checkpointed || !segment.records) return;
  if (HandCheckpoint(segment)) return;
  // The index chunks first, then the records and sizes that point at them:
  // whatever moment a kill strikes, what is on disk stays readable.
  bool ok = segment.body->WriteIndexTo(file_) &&
            segments_[0]->body->headers()->WriteTo(file_) &&
            segment.body->WriteSizesTo(file_);
  if (ok && sync_) ok = file_.Sync();
  if (!file_.SeekTo(writePosition_)) positionLost_ = true;
  if (!ok) return;
  indexOwed_ -= segment.end - (segment.start + ChunkEnd(segment.entries.back()));
  CheckpointWritten(segment);
}

bool AviFile::HandCheckpoint(RiffChunk& segment) {
  if (!Background() || helper_->pending(BackgroundCheckpoint::kCheckpoint)) return false;
  // The header list as it stands after this sample, formed here: the
  // caller changes it while the helper writes.
  const HeaderList& headers = *headers_;
  const uint32_t size = headers.GetHeaderSize();
  uint8_t* out = helper_->headerBytes(size);
  if (!headers.valid() || !out) return false;
  headers.Render(out);
  if (!RenderedAsSized(headers.RenderedSize(out), size)) return false;
  // The index chunks here, into space no byte was written to yet (no page
  // to read back): a kill from the next sample on finds the segment's key
  // frames in them, as after a checkpoint on this thread. A failure ends
  // the checkpoint as it would there.
  const bool indexed = segment.body->WriteIndexTo(file_);
  if (!file_.SeekTo(writePosition_)) positionLost_ = true;
  if (!indexed) return true;
  // Counted as written, as it would be once this returned; given back
  // should it fail.
  checkpointIndex_ = segment.end - (segment.start + ChunkEnd(segment.entries.back()));
  indexOwed_ -= checkpointIndex_;
  checkpointing_ = &segment;
  helper_->HandCheckpoint(segment.body.get(), headers.listOffset(), size, sync_);
  helperBusy_ = true;
  return true;
}

void AviFile::TakeReservation(bool wait) {
  if (!helper_) return;
  BackgroundCheckpoint::Result r = helper_->Take(BackgroundCheckpoint::kReservation, wait);
  // As a failure on the caller's thread leaves it: no more reservations.
  // The end stays where it was asked for: Close gives back whatever part
  // of it was reserved.
  if (r == BackgroundCheckpoint::kFailed) preallocate_ = false;
  helperBusy_ = helper_->anyPending();
}

void AviFile::TakeCheckpoint(bool wait) {
  if (!helper_) return;
  BackgroundCheckpoint::Result r = helper_->Take(BackgroundCheckpoint::kCheckpoint, wait);
  if (r == BackgroundCheckpoint::kSucceeded) CheckpointWritten(*checkpointing_);
  if (r == BackgroundCheckpoint::kFailed) indexOwed_ += checkpointIndex_;
  if (r == BackgroundCheckpoint::kSucceeded || r == BackgroundCheckpoint::kFailed) checkpointing_ = 0;
  helperBusy_ = helper_->anyPending();
}

void AviFile::TakeHelperResults(bool wait) {
  TakeReservation(wait);
  TakeCheckpoint(wait);
}

void AviFile::CheckpointWritten(RiffChunk& segment) {
  segment.checkpointed = true;
  segment.body->ReleaseIndex();
  segment.entries.clear();
  // Of a later segment only its records and end are needed from now on; the
  // first keeps its body, which holds the header list.
  if (&segment != segments_[0].get()) segment.body.reset();
}

bool AviFile::AdoptChunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags) {
  if (!current_ || !current_->AddEntry(position, size, stream, flags)) return false;
  writePosition_ = position + kChunkHeaderSize + PaddedSize(size);
  CoverChunk(stream, size);
  return true;
}

WriteResult AviFile::AdoptSegment(uint64_t start) {
  if (!current_ || !openDml_) return WriteResult::kNoSegment;
  nextSegmentStart_ = start;
  WriteResult result = StartSegment(false);
  if (result == WriteResult::kWritten) Checkpoint(*segments_[segmentCount_ - 2]);
  return result;
}

bool AviFile::Finalize() {
  // Close waits for the helper.
  TakeHelperResults(true);
  if (segmentCount_ == 0) return true;
  // A file that took no sample is left empty, as it was before Open wrote
  // its headers, and gives back the room reserved at open. Only the first
  // segment can be empty.
  const RiffChunk& first = *segments_[0];
  if (!first.checkpointed && first.entries.empty()) {
    bool ok = file_.Truncate(0);
    for (uint32_t j = 0; j < segmentCount_; ++j) segments_[j].reset();
    segmentCount_ = 0;
    current_ = 0;
    return ok;
  }
  // A new segment whose every chunk failed holds nothing: the file ends
  // with the one before it. Only the last segment can be empty, since a
  // rollover is decided only after a chunk was written.
  RiffChunk* last = segments_[segmentCount_ - 1].get();
  if (segmentCount_ > 1 && !last->checkpointed && last->entries.empty()) {
    segments_[--segmentCount_].reset();
    current_ = segments_[segmentCount_ - 1].get();
    tailDirty_ = true;
  }
  // A close that gives up keeps the file as it is, less the blocks reserved
  // ahead of the data (past its end, where nothing will be written).
  auto giveUp = [this] {
    if (reservedEnd_ != 0) file_.ShrinkTo(UINT64_MAX);
    return false;
  };
  for (uint32_t j = 0; j < segmentCount_; ++j) {
    RiffChunk& segment = *segments_[j];
    if (segment.checkpointed) continue;
    if (segment.entries.empty() || !segment.body->BuildIndex(segment.entries))
      return giveUp();
    if (openDml_ && !FillRecords(segment)) return giveUp();
  }

  // The file ends where its last segment ends.
  last = segments_[segmentCount_ - 1].get();
  uint64_t fileEnd = last->checkpointed ? last->end : SegmentEnd(*last);

  // Super index phase: the first segment's header list needs the records
  // of every segment, so it is written only after all are indexed.
  if (openDml_ && streamCount_ > 0 && !SetRecords(segmentCount_)) return giveUp();

  // Write phase, as a checkpoint writes: every index chunk, then the first
  // segment's header list that names them, then the later segments' sizes.
  // A failed segment does not stop the others, but the header list on disk
  // then stays the one that names only what was written. Of a checkpointed
  // segment only the header list is left to write.
  bool ok = true;
  bool indexed[kMaxSegments] = {};
  for (uint32_t j = 1; j < segmentCount_; ++j)
    if (!segments_[j]->checkpointed && !(indexed[j] = segments_[j]->body->WriteIndexTo(file_)))
      ok = false;
  RiffChunk& head = *segments_[0];
  bool written = true;
  if (!head.checkpointed && ok)
    written = head.body->WriteTo(file_);
  else if (!head.checkpointed)
    written = head.body->WriteIndexTo(file_) && head.body->WriteSizesTo(file_);
  else if (ok)
    written = head.body->headers()->WriteTo(file_);
  if (!written) ok = false;
  for (uint32_t j = 1; j < segmentCount_; ++j)
    if (indexed[j] && !segments_[j]->body->WriteSizesTo(file_)) ok = false;
  for (uint32_t j = 0; j < segmentCount_; ++j) segments_[j].reset();
  segmentCount_ = 0;
  current_ = 0;
  // Bytes of a chunk that failed at the very end would lie past the file.
  // A file that came up short (a failed index write) is never lengthened.
  // Blocks reserved ahead of the data lie past its end too.
  if ((tailDirty_ || reservedEnd_ > fileEnd) && !file_.ShrinkTo(fileEnd)) ok = false;
  if (ok && sync_ && !file_.Sync()) ok = false;
  return ok;
}

}  // namespace orvella
