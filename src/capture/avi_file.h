// One capture file: the output file, its segments in file order, the limits
// checked after every sample, the rollover into "AVIX" segments, and the
// checkpoint that puts a finished segment's indexes on disk at rollover.
#ifndef ORVELLA_CAPTURE_AVI_FILE_H
#define ORVELLA_CAPTURE_AVI_FILE_H

#include <stdint.h>

#include <memory>

#include "../base/avi_format.h"
#include "../format/stream_description.h"
#include "../platform/file_writer.h"
#include "../riff/riff_chunk.h"
#include "background_checkpoint.h"
#include "capture_policy.h"
#include "write_result.h"

namespace orvella {

class AviFile {
 public:
  // Throws std::runtime_error("FileWriter") when the file cannot be created.
  // Writes at once what Close would write for no samples, so that a capture
  // that never reaches Close can be read and repaired.
  AviFile(const wchar_t* path, const StreamDescription& d);
  // Repair: takes over an existing file whose first segment's headers are
  // on disk; nothing is written until a segment or Finalize asks for it.
  AviFile(os::FileHandle existing, const StreamDescription& d);
  ~AviFile();

  // False when the first segment could not be made or its headers written:
  // such a file takes no samples.
  bool ready() const { return ready_; }

  // flags: kEntryDelta for a video chunk that is not a key frame (audio
  // chunks and frames of a fixed size always are).
  WriteResult WriteSample(const void* data, uint32_t size, uint8_t stream, uint32_t flags = 0);
  // An empty chunk of the video stream for a frame the host missed: readers
  // show the frame before again.
  WriteResult WriteDropped(uint8_t stream);
  // A run of samples taken exactly as WriteSample would take them one by
  // one (the same bytes, results and state, also when a write fails), with
  // those that pass no limit written in one system call. done is told each
  // sample's result in order, the file then in the state that sample left;
  // returns how many were handled (at least one of a run that has one); the
  // caller hands the rest again. See avi_file_run.cpp.
  struct Sample {
    const void* data;
    uint32_t size;
    uint8_t stream;
    uint32_t flags;
  };
  typedef void (*SampleDone)(void* context, uint32_t index, WriteResult result);
  uint32_t WriteSamples(const Sample* samples, uint32_t count, SampleDone done, void* context);
  uint8_t videoStream() const { return videoStream_; }
  uint8_t streamCount() const { return streamCount_; }
  // Hands what was written to the device now.
  bool Sync() { return file_.Sync(); }

  // Repair: a chunk found in the file, taken as if Write had put it there.
  bool AdoptChunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags = 0);
  // Repair: a segment found at start, which finishes the one before (and
  // checkpoints it, as a rollover does).
  WriteResult AdoptSegment(uint64_t start);

  // Each checkpoint and Finalize then also hands the file to the device.
  void SetSync(bool sync) { sync_ = sync; }

  // Writes every header and index not yet written. False when they could
  // not all be written; true also for a file that received no sample (it is
  // left empty).
  bool Finalize();

  uint32_t segmentCount() const { return segmentCount_; }
  // Where the next chunk goes: the file's size less the indexes to come.
  uint64_t writePosition() const { return writePosition_; }

 private:
  AviFile(const AviFile&);
  AviFile& operator=(const AviFile&);

  bool MakeFirstSegment(const StreamDescription& d);
  WriteResult Submit(const void* data, uint32_t size, uint8_t stream, uint32_t flags);
  WriteResult PutChunk(const void* data, uint32_t size, uint8_t stream, uint32_t flags);
  // WriteSamples: how many leading samples go in one write (see there).
  uint32_t PlanRun(const Sample* samples, uint32_t count, uint64_t now);
  void CoverChunk(uint8_t stream, uint32_t size);
  // After a chunk of size data bytes that carries the segment's projected
  // end there.
  WriteResult CheckLimits(uint64_t projectedEnd, uint32_t size);
  // The free-space estimate, off the per-sample path.
  void RaiseRecheckBound(uint32_t size);
  void ReadClock();
  // The same with the time given (WriteSamples reads it once for a run).
  void ClockAt(uint64_t now);
  void AskFreeSpace();
  void SetFreeSpaceBounds();
  // Blocks reserved ahead of the data, far from the floor.
  void ReserveAhead(uint64_t need);
  // The current segment's sizes and the streams' lengths, in place (see
  // RiffAvi::WriteProgressTo), at most kProgressMilliseconds behind.
  void WriteProgress();
  // Adds the current segment's entries not counted yet to its totals.
  void CountProgress();
  // The next sample opens an "AVIX" segment at segmentEnd.
  void ScheduleRollover(uint64_t segmentEnd);
  WriteResult StartSegment(bool writeStart);
  // After a failed chunk: forget it and move back to where it began.
  WriteResult AbandonChunk();
  // A finished segment's index, records and end, and the header list's
  // records of every segment up to it: everything a checkpoint allocates,
  // done before the rollover writes anything.
  bool PrepareCheckpoint(RiffChunk& segment, uint32_t number);
  // Its index chunks, then the header list, then its sizes. A failure
  // leaves the segment with its entries, for Finalize to write. Handed to
  // the helper where there is one (background_checkpoint.h).
  void Checkpoint(RiffChunk& segment);
  bool HandCheckpoint(RiffChunk& segment);
  // Whether the helper takes a task now: not once test hooks stand for
  // positioned writes with seeks, which would move the samples' position.
  bool Background() const { return helper_ && os::PositionedWriteKeepsPosition(); }
  // A checkpoint on disk: the segment keeps only its records and end.
  void CheckpointWritten(RiffChunk& segment);
  // The results of the helper's finished tasks (of all, with wait) taken
  // into the file's state as the caller's own calls would have left it.
  void TakeHelperResults(bool wait);
  void TakeReservation(bool wait);
  void TakeCheckpoint(bool wait);
  // The segment's super index records from its built index.
  bool FillRecords(RiffChunk& segment);
  // The header list's records: those of the first count segments.
  bool SetRecords(uint32_t count);
  // The end of a segment from its entries.
  uint64_t SegmentEnd(const RiffChunk& segment) const;

  FileWriter file_;
  uint8_t streamCount_ = 0;
  uint64_t writePosition_ = 0;
  RiffChunk* current_ = 0;
  std::unique_ptr<RiffChunk> segments_[kMaxSegments];
  uint32_t segmentCount_ = 0;
  bool openDml_;
  bool segmentPending_ = false;
  uint64_t nextSegmentStart_ = 0;
  uint64_t segmentSizeLimit_ = kSegmentSizeLimit;
  uint8_t videoStream_ = kNoVideoStream;
  ChunkType videoType_ = kWholeFrameChunk;
  uint8_t deltaStream_ = kNoVideoStream;  // the video, when its frames vary in size
  uint64_t chunkReserve_ = 0;
  bool coverLargestChunk_ = false;
  HeaderList* headers_ = 0;  // the first segment's, alive as long as the file
  // Index bytes of finished segments that are not on disk yet.
  uint64_t indexOwed_ = 0;
  // The last free-space answer as file positions (see CheckLimits): past
  // fullAt_ result 2 comes; past nearAt_, or with the write position past
  // recheckAt_, free space is asked again. None before the first answer.
  uint64_t fullAt_ = 0;
  uint64_t nearAt_ = 0;
  uint64_t recheckAt_ = 0;
  uint64_t queryPosition_ = 0;  // the write position at the last answer
  uint64_t queryTime_ = 0;      // milliseconds
  uint32_t largestChunk_ = 0;
  uint64_t recheckBytes_ = kFreeSpaceRecheckBytes;
  uint64_t clockTime_ = 0;    // the last reading, milliseconds
  uint32_t clockStride_ = 1;  // samples between readings
  uint32_t untilClock_ = 1;   // samples to the next one
  bool preallocate_ = false;
  uint64_t reservedEnd_ = 0;  // blocks are reserved up to here
  bool frameCounting_ = true;
  uint32_t frameCount_ = 0;
  uint32_t framesPerSegment_ = 0;
  // What WriteProgress has counted: the current segment's entries up to
  // progressEntries_, its bytes and chunks per stream, and the lengths of
  // the segments before it.
  uint64_t progressTime_ = 0;
  size_t progressEntries_ = 0;
  uint64_t segmentBytes_[kMaxStreams] = {};
  uint64_t segmentChunks_[kMaxStreams] = {};
  uint64_t finishedLength_[kMaxStreams] = {};
  bool ready_ = false;
  bool positionLost_ = false;  // a failed write left the file pointer elsewhere
  bool tailDirty_ = false;     // bytes may lie past the end Finalize computes
  bool sync_ = false;
  // The helper thread's side of the checkpoint and the reservation (see
  // background_checkpoint.h), last so that it ends before the segments and
  // the file it writes. Made at open, only where its positioned writes keep
  // the position the samples are written at (not on Windows).
  bool helperBusy_ = false;          // a task handed, its result not taken
  RiffChunk* checkpointing_ = 0;     // the segment of the pending checkpoint
  uint64_t checkpointIndex_ = 0;     // its index bytes, off indexOwed_ from the hand
  std::unique_ptr<BackgroundCheckpoint> helper_;
};

}  // namespace orvella

#endif
