/*
 * Keeps a capture's side records in step with the file by passing its events to a list of
 * observers. Open builds the list from the paths set earlier, Wrote and DroppedRun feed it, and
 * Close or OpenFailed ends and empties it. An exception during Wrote or DroppedRun is remembered
 * in failed_ until Close reports it.
 */
#include "writer_records.h"

#include "../../include/orvella_c.h"
#include "capture_log.h"
#include "frame_hash_file.h"

namespace orvella {

bool WriterRecords::Open(const StreamDescription& d, const char** why) {
  try {
    return OpenRecords(d, why);
  } catch (...) {
    observers_.clear();
    *why = "out of memory for the capture's records";
    return false;
  }
}

bool WriterRecords::OpenRecords(const StreamDescription& d, const char** why) {
  observers_.clear();
  failed_ = false;
  // The log first: it tells of the open, before the first chunk is hashed.
  if (logPath_) {
    std::unique_ptr<CaptureLog> log = CaptureLog::Create(logPath_.get(), d, why);
    if (!log) return false;
    observers_.push_back(std::move(log));
  }
  if (hashPath_) {
    std::unique_ptr<FrameHashFile> hashes = FrameHashFile::Create(hashPath_.get(), d, hashKind_, why);
    if (!hashes) {
      // Only the log can be in the list here; it is told why the open ended before it is dropped.
      OpenFailed(*why);
      return false;
    }
    observers_.push_back(std::move(hashes));
  }
  return true;
}

void WriterRecords::Wrote(const AviFile& file, uint8_t stream, const void* data, uint32_t size,
                          int status, const char* message) {
  if (observers_.empty()) return;
  const bool written = status == ORVELLA_OK || ORVELLA_IS_WARNING(status);
  const WriteEvent e = {stream, size, status, message, file.writePosition(), file.segmentCount()};
  // The chunk is written whatever becomes of its records: memory that runs
  // out here marks them incomplete, for Close to report.
  try {
    for (size_t i = 0; i < observers_.size(); ++i) {
      // OnChunk gets only what the file took, warnings included, while OnWrite reports failed
      // writes too. A throw skips the observers left for this write.
      if (written) observers_[i]->OnChunk(stream, data, size);
      observers_[i]->OnWrite(e);
    }
  } catch (...) {
    failed_ = true;
  }
}

void WriterRecords::DroppedRun(uint8_t stream, uint32_t count, uint32_t written, int status) {
  try {
    for (size_t i = 0; i < observers_.size(); ++i)
      observers_[i]->OnDroppedRun(stream, count, written, status);
  } catch (...) {
    failed_ = true;
  }
}

void WriterRecords::OpenFailed(const char* why) {
  try {
    for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnOpenFailed(why);
  } catch (...) {
  }
  observers_.clear();
}

bool WriterRecords::Close(bool closed) {
  bool ok = !failed_;
  for (size_t i = 0; i < observers_.size(); ++i) {
    try {
      // OnClose stands before && so that an earlier failure cannot keep a later record from being
      // ended.
      ok = observers_[i]->OnClose(closed) && ok;
    } catch (...) {
      ok = false;
    }
  }
  observers_.clear();
  failed_ = false;
  return ok;
}

}  // namespace orvella
