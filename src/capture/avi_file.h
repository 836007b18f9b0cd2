// One capture file: the output file, its segments in file order, the limits
// checked after every sample, and the rollover into "AVIX" segments.
#ifndef ORVELLA_CAPTURE_AVI_FILE_H
#define ORVELLA_CAPTURE_AVI_FILE_H

#include <stdint.h>

#include <memory>

#include "../../include/orvella.h"
#include "../index/avi_format.h"
#include "../riff/riff_chunk.h"
#include "file_writer.h"

namespace orvella {

class AviFile {
 public:
  // Throws std::runtime_error("FileWriter") when the file cannot be created.
  AviFile(const wchar_t* path, const Orvella::StreamInfo& info, bool openDml);
  ~AviFile();

  // False when the first segment could not be made or its data offset
  // reached: such a file takes no samples.
  bool ready() const { return ready_; }

  // A result code of IOrvella::Write.
  uint32_t WriteSample(const void* data, uint32_t size, uint8_t stream);

  // Writes every header and index. False when they could not all be
  // written; true also for a file that received no sample (it stays empty).
  bool Finalize();

  uint32_t segmentCount() const { return segmentCount_; }

 private:
  AviFile(const AviFile&);
  AviFile& operator=(const AviFile&);

  uint32_t CheckLimits(uint64_t projectedEnd);
  // The next sample opens an "AVIX" segment at segmentEnd.
  void ScheduleRollover(uint64_t segmentEnd);
  uint32_t StartSegment();
  // After a failed chunk: forget it and move back to where it began.
  uint32_t AbandonChunk();
  // The segment end with n chunks whose data ends at dataEnd, index chunks
  // included ("idx1" of an AVI 1.0 file not included).
  uint64_t ProjectedEnd(uint64_t dataEnd, uint32_t n) const;
  // The RIFF size field of the current segment with that projected end.
  uint64_t RiffSizeFor(uint64_t projectedEnd, uint32_t n) const;

  FileWriter file_;
  uint8_t streamCount_;
  uint64_t writePosition_;
  RiffChunk* current_;
  std::unique_ptr<RiffChunk> segments_[kMaxSegments];
  uint32_t segmentCount_;
  bool openDml_;
  bool segmentPending_;
  uint64_t nextSegmentStart_;
  uint64_t segmentSizeLimit_;
  uint8_t videoStream_;
  uint64_t chunkReserve_;
  uint64_t indexOwed_;  // index bytes of the finished segments, written at close
  // The last free-space answer and the write position it was given at.
  bool freeKnown_;
  uint64_t freeAtQuery_;
  uint64_t queryPosition_;
  uint64_t queryTime_;  // milliseconds
  bool preallocate_;
  uint64_t reservedEnd_;  // blocks are reserved up to here
  bool frameCounting_;
  uint32_t frameCount_;
  uint32_t framesPerSegment_;
  bool ready_;
  bool positionLost_;  // a failed write left the file pointer elsewhere
  bool tailDirty_;     // a failed write may have left bytes past the data
};

}  // namespace orvella

#endif
