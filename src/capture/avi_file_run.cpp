// A run of samples in one system call. The limits stay decided per chunk: a
// run holds only chunks that pass every check without an event (no rollover,
// no warning, no free-space question, no reservation, no new largest chunk,
// no progress write), except its last, whose checks run after the write as
// they would after its own. So every other system call comes in the order
// the chunks written one by one would give, and a write that stops leaves
// what they would leave: the chunks before the failing one in the file, the
// failing one abandoned, the ones after it not tried (the caller hands them
// again). The clock is read once for the run: the readings its chunks take
// are that one, so that planning and writing agree on what each one does.
#include <new>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "avi_file.h"

namespace orvella {

uint32_t AviFile::PlanRun(const Sample* samples, uint32_t count, uint64_t now) {
  if (count > os::kMaxChunkRun) count = os::kMaxChunkRun;
  if (segmentPending_ || !current_ || positionLost_) return 0;
  // A finished task of the helper first, as CheckLimits takes it.
  if (__builtin_expect(helperBusy_, 0) && helper_->Done()) TakeHelperResults(false);
  // PutChunk and CheckLimits on copies of what they change.
  uint64_t position = writePosition_;
  uint32_t n = static_cast<uint32_t>(current_->entries.size());
  uint32_t frames = frameCount_;
  uint32_t clock = untilClock_;
  uint32_t stride = clockStride_;
  uint64_t clockTime = clockTime_;
  uint64_t reserve = chunkReserve_;
  for (uint32_t i = 0; i < count; ++i) {
    const Sample& s = samples[i];
    if (s.stream >= streamCount_ || !s.data || s.size == 0) return i;
    ++n;
    uint64_t dataEnd = position + kChunkHeaderSize + PaddedSize(s.size);
    uint64_t projectedEnd = current_->ProjectedEnd(dataEnd, n);
    if (current_->RiffSizeFor(projectedEnd, n, openDml_) > kMaxRiffSize) return i;
    if (openDml_ && s.size > kMaxStandardIndexChunk) return i;
    if (openDml_ && n > 1 && projectedEnd > segmentSizeLimit_) return i;
    // In the run; does it leave the next one a quiet start?
    position = dataEnd;
    if (coverLargestChunk_ && PaddedSize(s.size) + kChunkHeaderSize > reserve)
      reserve = PaddedSize(s.size) + kChunkHeaderSize;
    if (frameCounting_ && s.stream != 0 && s.stream + 1u == streamCount_) ++frames;
    uint64_t need = indexOwed_ + current_->start + 8 + current_->RiffSizeFor(projectedEnd, n, openDml_);
    uint64_t reach = projectedEnd + reserve;
    uint64_t ahead = position < kPreallocateBytes ? position : kPreallocateBytes;
    if (ahead < (1u << 20)) ahead = 1u << 20;
    bool quiet = s.size <= largestChunk_ && position < recheckAt_ && need <= nearAt_ &&
                 need <= fullAt_ && (file_.ntfs() || reach <= kNonNtfsFileLimit) &&
                 (!preallocate_ || reservedEnd_ >= position + ahead / 2 || need + ahead > nearAt_) &&
                 (openDml_ ? frames != framesPerSegment_ && reach <= segmentSizeLimit_
                           : reach <= kSegmentSizeLimit);
    if (!quiet) return i + 1;
    if (--clock == 0) {
      // ClockAt(now) here must change nothing but the clock's own fields.
      if (now - queryTime_ >= kFreeSpaceRecheckMilliseconds || now - progressTime_ >= kProgressMilliseconds)
        return i + 1;
      bool fast = (now - clockTime) * kClockStride < stride * kFreeSpaceRecheckMilliseconds / kClockStride;
      stride = fast ? kClockStride : 1;
      clock = stride;
      clockTime = now;
    }
  }
  return count;
}

uint32_t AviFile::WriteSamples(const Sample* samples, uint32_t count, SampleDone done,
                               void* context) {
  if (count == 0) return 0;
  const uint64_t now = os::MonotonicMilliseconds();
  uint32_t run = PlanRun(samples, count, now);
  os::ChunkPiece pieces[os::kMaxChunkRun];
  uint8_t headers[os::kMaxChunkRun][kChunkHeaderSize];
  uint64_t position = writePosition_;
  for (uint32_t i = 0; i < run; ++i) {
    const Sample& s = samples[i];
    uint32_t flags = s.stream == deltaStream_ ? s.flags & kEntryDelta : 0;
    // Memory that runs out ends the run before the chunk, which then meets
    // the same refusal on its own.
    if (!current_->AddEntry(position, s.size, s.stream, flags)) {
      run = i;
      break;
    }
    PutChunkId(headers[i], s.stream,
               s.stream == videoStream_ ? SampleChunkType(videoType_, s.size) : kAudioChunk);
    PutU32(headers[i] + 4, s.size);
    pieces[i].header = headers[i];
    pieces[i].data = s.data;
    pieces[i].size = s.size;
    position += kChunkHeaderSize + PaddedSize(s.size);
  }
  if (run == 0) {
    const Sample& s = samples[0];
    done(context, 0, WriteSample(s.data, s.size, s.stream, s.flags));
    return 1;
  }
  const uint32_t whole = file_.WriteChunks(pieces, run);
  // The chunks after the one that failed were never tried.
  for (uint32_t i = whole + 1; i < run; ++i) current_->entries.pop_back();
  for (uint32_t i = 0; i < whole; ++i) {
    const Sample& s = samples[i];
    writePosition_ += kChunkHeaderSize + PaddedSize(s.size);
    CoverChunk(s.stream, s.size);
    if (frameCounting_ && s.stream != 0 && s.stream + 1u == streamCount_) ++frameCount_;
    WriteResult result = WriteResult::kWritten;
    if (i + 1 < run) {
      // All CheckLimits would change for this one (see PlanRun).
      if (--untilClock_ == 0) ClockAt(now);
    } else {
      uint32_t n = static_cast<uint32_t>(current_->entries.size());
      result = CheckLimits(current_->ProjectedEnd(writePosition_, n), s.size);
    }
    done(context, i, result);
  }
  if (whole == run) return run;
  done(context, whole, AbandonChunk());
  return whole + 1;
}

}  // namespace orvella
